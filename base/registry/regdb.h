// The key tree inside one registry file. The root set is named
// "Halvorn Repository Set"; a key is a set whose list items (members with the
// empty name) are its sub-keys, each named by the item set's name, and whose
// named members are its values, each a leaf whose name is the stored value
// text. Names are found case-insensitively, an exact match first. Paths are
// key names separated by "/" or "\"; empty components are skipped.
//
// Results: 0 success, -1 a name or path not allowed, -10 value not found,
// -11 key not found.
#pragma once

#include <cstddef>

struct fwset;

extern const char REGDB_ROOT_NAME[];

enum : int {
    REGDB_NAME_MAX = 64,        // characters of a key or value name
    REGDB_PATH_MAX = 1024,      // characters of a path that is split
    REGDB_COMPONENTS_MAX = 1000 // names in one path
};

// A new root set without members (count 0, owned by the caller).
fwset *regdb_create();

// The sub-key of that name, added when missing and create is set; null
// when missing.
fwset *fwobj_obj_case(fwset *key, const char *name, int create);
// The value member's leaf of that name, added (with an empty text) when
// missing and create is set; null when missing.
fwset *fwobj_getobj_case(fwset *key, const char *name, int create);

// Follows path from key; with create, missing keys are added (every name
// added must be legal). The key reached goes to *out.
int regdb_cd_path(fwset *key, const char *path, int create, fwset **out);
// Splits path into its parent (the other names joined by "\") and its last
// name; -1 when the path is too long, has too many or no names.
int regdb_split_path(const char *path, char *parent, size_t parent_size, char *last, size_t last_size);
// A new heap text "a\b" (just b when a is empty); null when out of memory.
char *regdb_cat_paths(const char *a, const char *b);

// The sub-key of that name, added at the end when missing.
int regdb_add_key(fwset *parent, const char *name, fwset **out);
int regdb_del_key(fwset *parent, const char *name);
// Gives the value its text; a new value goes behind the other values and
// before every sub-key.
int regdb_add_val(fwset *key, const char *name, const char *text);
int regdb_del_val(fwset *key, const char *name);
// The stored text of the value, or null.
const char *regdb_get_val(fwset *key, const char *name);

// 1 for a key or value name that may be stored: 1 to 64 characters, no
// double quote (the text form cannot keep one) and no leading "_" (the text
// form leaves such members out).
int registry_is_legal_name(const char *name);
