// The frame every registry call runs in: the registry lock, flush-on-demand
// and the reload of the handle's file.
#pragma once

#include "base/debug/debug_gate.h"

#define HVXREG_DEBUG(err, ...) TD_DEBUG_LINE((err), __VA_ARGS__)
#define HVXREG_ERROR(err, ...) TD_ERROR_LINE((err), __VA_ARGS__)

struct registry_entry;

// Takes the registry lock (made on first use); -1 when it cannot be had.
int hvxreg__lock();
void hvxreg__unlock();
// True while flush-on-demand is on; read under the lock.
bool hvxreg__flush_on_demand();
void hvxreg__set_flush_on_demand(bool on);

// Begins a call on key: -16 for a null key, -1 without the lock; with reload
// set (and flush-on-demand off) the file is read again when its version
// moved. Then the handle finds its key again when the tree changed. On
// success the lock is held until hvxreg__end.
int hvxreg__begin(registry_entry *key, bool reload);
void hvxreg__end();
// Writes the key's file after a successful change, unless flush-on-demand is
// on. The call's result stays that of the change.
void hvxreg__written(registry_entry *key);

// The result of a public call, with its debug line when it failed.
int hvxreg__result(const char *who, int rc);

// The calling thread's machine root handle if it has one (null otherwise),
// and whether key is one of the thread's root handles.
registry_entry *hvxreg__thread_machine_root();
bool hvxreg__is_thread_root(const registry_entry *key);
