// The registry emulation: keys and typed values in the manner of the Windows
// registry, kept in registry files (base/registry). Each thread has its own
// handle on each root key, with its own copy of the root's tree; every call
// first reads the file again when another writer moved its version on, and
// every change is written back at once. One recursive lock, shared with the
// other processes that use the same lock directory, runs the calls one at a
// time.
//
// Results are those of base/registry/registry.h: 0, or a negative code
// (-16 for a null key handle).
#pragma once

#include "base/registry/registry.h"

// The calling thread's handle on a root key, or null when its file cannot be
// opened. Root handles belong to the thread: closing one does nothing.
registry_entry *HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
registry_entry *HvxRegGlobalEntry_HKEY_USERS();
registry_entry *HvxRegGlobalEntry_HKEY_CURRENT_CONFIG();
registry_entry *HvxRegGlobalEntry_HKEY_CLASSES_ROOT();
// The key "user__<effective user id>__" under the users root, made on first use.
registry_entry *HvxRegGlobalEntry_HKEY_CURRENT_USER();

int HvxRegOpenKey(registry_entry *key, const char *path, registry_entry **out);
int HvxRegOpenKeyEx(registry_entry *key, const char *path, int reserved, int access, registry_entry **out);
int HvxRegCreateKey(registry_entry *key, const char *path, registry_entry **out);
int HvxRegCloseKey(registry_entry *key);
int HvxRegSetValueEx(registry_entry *key, const char *name, int reserved, int type, const void *data,
                     int length);
int HvxRegQueryValueEx(registry_entry *key, const char *name, int *reserved, int *type, void *data,
                       int *length);
int HvxRegDeleteValue(registry_entry *key, const char *name);
int HvxRegDeleteValFromKey(registry_entry *key, const char *path, const char *name);
int HvxRegDeleteKey(registry_entry *key, const char *path);
int HvxRegEnumKey(registry_entry *key, int index, char *name, int size);
int HvxRegEnumValue(registry_entry *key, int index, char *name, int *name_size, int *reserved, int *type,
                    void *data, int *length);
int HvxRegFlushKey(registry_entry *key);

// Flush-on-demand: the calling thread keeps the registry lock and changes are
// only marked until the mode is left, which writes the machine root. Other
// threads and processes wait meanwhile.
int HvxRegHKLMSetFlushOnDemand_On();
int HvxRegHKLMSetFlushOnDemand_Off();

// Releases the calling thread's root handles without writing their files.
int HvxResetGlobalEntries();
