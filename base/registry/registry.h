// Registry files and key handles: one loaded file per root key (its tree,
// version and changed flag), handles on keys inside it, and the values under
// a key. Callers serialise all of this under the registry lock; nothing here
// locks.
//
// File format: the three header lines "This line starts the header",
// "version=<n>" and "! This line ends the header", then the root set in the
// text form of attribute sets. Every write stores the file's version plus 1
// and replaces the file as a whole; the file it replaced stays as "<file>.old".
#pragma once

#include <cstdint>
#include <cstdio>

struct fwset;

// Results of the registry calls.
enum : int {
    HVXREG_OK = 0,
    HVXREG_FAIL = -1,
    HVXREG_NO_VALUE = -10,
    HVXREG_NO_KEY = -11,
    HVXREG_KEY_GONE = -13,
    HVXREG_FILE_ERROR = -14,
    HVXREG_NO_MEMORY = -15,
    HVXREG_NULL_KEY = -16,
    HVXREG_SMALL_BUFFER = -17,
    HVXREG_PATH_COPY = 1,
};

// Value types with a fixed stored form; any other type keeps bytes.
enum : int { HVXREG_NONE = 0, HVXREG_SZ = 1, HVXREG_BINARY = 3, HVXREG_DWORD = 4, HVXREG_TYPE_MAX = 11 };

// One loaded registry file. generation moves with every reload and every
// change of the tree, so handles know to find their key again.
struct registry_root {
    char *path;
    fwset *set; // null until the first load
    int32_t generation;
    int version;
    int changed;
    int handles;
};

// A handle on one key: "/" for the root, then each opened sub-path after "\".
struct registry_entry {
    registry_root *root;
    fwset *key; // null when the key vanished
    int32_t generation;
    char *key_path;
};

// The registry directory: HVREGDIR, else "$HVDIR/registry"; null when neither
// is set or the name does not fit in 511 characters.
const char *HvxRegDir();
// "<dir>/<root>_registry.data" into buf; null when it does not fit.
char *registry_file_name(char *buf, size_t size, const char *root_name);

// Header and body of a registry file on an open stream. The header gives the
// version of its last "version=" line before the "!" line; -1 without one.
int registry_read_header(FILE *fp, int *version);
// The root set that follows the header (owned by the caller), or null when
// the body is not a root set.
fwset *registry_read_body(FILE *fp);

int registry_entry_get_base(const char *file, registry_entry **out);
void registry_entry_destroy(registry_entry *entry, int write);
int registry_entry_dup(registry_entry *entry, registry_entry **out);
int registry_entry_cd(registry_entry *entry, const char *path);
int registry_entry_refresh(registry_entry *entry);
int registry_reload(registry_entry *entry);
int registry_root_reload_do(registry_root *root);
int registry_flush(registry_entry *entry);
int registry_root_flush(registry_root *root);
int registry_file_create_registry(const char *file);
int HvxRegCreateFile();

// Marks the handle's file changed; every change of the tree starts here.
void registry_mark_changed(registry_entry *entry);
int registry_add_key(registry_entry *entry, const char *path);
int registry_del_key(registry_entry *entry, const char *path);
int registry_add_value(registry_entry *entry, const char *name, int type, const void *data, int length);
int registry_del_value(registry_entry *entry, const char *name);
int registry_get_value(registry_entry *entry, const char *name, int *type, void *data, int *length);
const char *registry_get_key_name_by_index(registry_entry *entry, int index);
const char *registry_get_val_name_by_index(registry_entry *entry, int index);
