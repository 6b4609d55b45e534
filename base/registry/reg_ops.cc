/*
 * Edits and reads the key behind one handle. A key path is split into its parent and last name,
 * and the parent is reached through regdb_cd_path, which creates missing keys when adding. Values
 * become stored text through registry__value_build and are read back through registry__value_read.
 * Each edit first calls registry_mark_changed, which moves the root's generation and sets its
 * changed flag for the next flush.
 */
#include <string>

#include "base/registry/internal/reg_value.h"
#include "base/registry/regdb.h"
#include "base/registry/registry.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"

// An empty or missing value name is the key's default value.
static const char *value_name(const char *name)
{
    return name == nullptr || name[0] == '\0' ? "default" : name;
}

void registry_mark_changed(registry_entry *entry)
{
    // This runs before the edit itself, so an edit that then fails still leaves the file marked
    // changed and the generation moved.
    entry->root->generation++;
    entry->root->changed = 1;
}

int registry_add_key(registry_entry *entry, const char *path)
{
    char parent[REGDB_PATH_MAX + 1];
    char last[REGDB_PATH_MAX + 1];
    // Only the last name is checked here; with create set, regdb_cd_path checks every parent name
    // before adding any.
    if (regdb_split_path(path, parent, sizeof parent, last, sizeof last) != 0 ||
        !registry_is_legal_name(last))
        return -1;
    fwset *key = entry->key;
    registry_mark_changed(entry);
    // With create=1, missing parents are added: for "a\b\c" on an empty key, a and b are made,
    // then c is added under b.
    int rc = regdb_cd_path(key, parent, 1, &key);
    return rc != 0 ? rc : regdb_add_key(key, last, nullptr);
}

int registry_del_key(registry_entry *entry, const char *path)
{
    char parent[REGDB_PATH_MAX + 1];
    char last[REGDB_PATH_MAX + 1];
    if (regdb_split_path(path, parent, sizeof parent, last, sizeof last) != 0)
        return -1;
    fwset *key = entry->key;
    registry_mark_changed(entry);
    // Deletion never creates parents, so a missing parent key gives -11 and nothing is removed.
    int rc = regdb_cd_path(key, parent, 0, &key);
    return rc != 0 ? rc : regdb_del_key(key, last);
}

int registry_add_value(registry_entry *entry, const char *name, int type, const void *data, int length)
{
    name = value_name(name);
    std::string text;
    // The text is built before the tree is touched, so a bad type or length changes nothing.
    if (!registry_is_legal_name(name) || registry__value_build(type, data, length, &text) != 0)
        return -1;
    registry_mark_changed(entry);
    return regdb_add_val(entry->key, name, text.c_str());
}

int registry_del_value(registry_entry *entry, const char *name)
{
    name = value_name(name);
    if (!registry_is_legal_name(name))
        return -1;
    registry_mark_changed(entry);
    return regdb_del_val(entry->key, name);
}

int registry_get_value(registry_entry *entry, const char *name, int *type, void *data, int *length)
{
    name = value_name(name);
    if (!registry_is_legal_name(name))
        return -1;
    const char *stored = regdb_get_val(entry->key, name);
    if (stored == nullptr)
        return -10;
    return registry__value_read(stored, type, data, length);
}

const char *registry_get_key_name_by_index(registry_entry *entry, int index)
{
    fwset *sub = fwobj_ithmember(entry->key, index);
    return sub != nullptr ? sub->getname() : nullptr;
}

const char *registry_get_val_name_by_index(registry_entry *entry, int index)
{
    fwattrlist *list = entry->key->getattrlist();
    // Only named members are values; list items have the empty name and are sub-keys, so index 0
    // is the first value whatever sub-keys come before it.
    for (fwattrnode *n = list != nullptr ? list->head : nullptr; n != nullptr; n = n->next) {
        const char *member = n->name;
        if (member[0] != '\0' && index-- == 0)
            return member;
    }
    return nullptr;
}
