/*
 * Manages handles on a loaded registry. A registry_root holds the file path, the parsed set, a
 * generation and a count of handles. Each registry_entry points at a root and keeps its own key
 * path and cached key. An entry resolves its key again whenever its generation differs from the
 * root's. Destroying the last entry releases the root, flushing it first when write is set and the
 * root changed.
 */
#include <cstdlib>
#include <cstring>

#include "base/registry/regdb.h"
#include "base/registry/registry.h"
#include "base/set/fwset.h"

static void release_root(registry_root *root, int write)
{
    if (write && root->changed)
        registry_root_flush(root);
    if (root->set != nullptr)
        fwset_destroy(root->set);
    free(root->path);
    free(root);
}

int registry_entry_get_base(const char *file, registry_entry **out)
{
    if (file == nullptr || out == nullptr)
        return -1;
    *out = nullptr;
    auto *root = static_cast<registry_root *>(calloc(1, sizeof(registry_root)));
    if (root == nullptr || (root->path = strdup(file)) == nullptr) {
        free(root);
        return -15;
    }
    // On failure the handle count is still 0, and the root is released without a flush.
    int rc = registry_root_reload_do(root);
    if (rc != 0) {
        release_root(root, 0);
        return rc;
    }
    root->handles = 1;
    auto *entry = static_cast<registry_entry *>(calloc(1, sizeof(registry_entry)));
    if (entry == nullptr || (entry->key_path = strdup("/")) == nullptr) {
        free(entry);
        release_root(root, 0);
        return -15;
    }
    entry->root = root;
    // The key is still null, so the refresh below resolves "/" regardless of the generation.
    entry->generation = root->generation;
    rc = registry_entry_refresh(entry);
    if (rc != 0) {
        // The entry holds the root's only handle, so destroying it also releases the root.
        registry_entry_destroy(entry, 1);
        return rc;
    }
    *out = entry;
    return 0;
}

void registry_entry_destroy(registry_entry *entry, int write)
{
    if (entry == nullptr)
        return;
    if (--entry->root->handles == 0)
        release_root(entry->root, write);
    free(entry->key_path);
    free(entry);
}

int registry_entry_dup(registry_entry *entry, registry_entry **out)
{
    if (entry == nullptr || out == nullptr)
        return -1;
    auto *copy = static_cast<registry_entry *>(malloc(sizeof(registry_entry)));
    if (copy == nullptr)
        return -15;
    *copy = *entry;
    if ((copy->key_path = strdup(entry->key_path)) == nullptr) {
        free(copy);
        return -15;
    }
    entry->root->handles++;
    *out = copy;
    return 0;
}

int registry_entry_refresh(registry_entry *entry)
{
    if (entry == nullptr)
        return -16;
    registry_root *root = entry->root;
    // A cached key is reused only while its generation matches the root's.
    if (entry->key != nullptr && entry->generation == root->generation)
        return 0;
    fwset *key = nullptr;
    // A root without a set (-11) or any lookup failure becomes -13 with a null key. The null key
    // makes the next call try again.
    int rc = root->set != nullptr ? regdb_cd_path(root->set, entry->key_path, 0, &key) : -11;
    entry->generation = root->generation;
    entry->key = rc == 0 ? key : nullptr;
    return rc == 0 ? 0 : -13;
}

int registry_entry_cd(registry_entry *entry, const char *path)
{
    int rc = registry_entry_refresh(entry);
    if (rc != 0 || path == nullptr)
        return rc;
    fwset *key = nullptr;
    // Resolves path relative to the current key. The entry changes only after both the lookup and
    // the join succeed, so a failure leaves it where it was.
    rc = regdb_cd_path(entry->key, path, 0, &key);
    if (rc != 0)
        return rc;
    char *joined = regdb_cat_paths(entry->key_path, path);
    if (joined == nullptr)
        return -15;
    free(entry->key_path);
    entry->key_path = joined;
    entry->key = key;
    return 0;
}

int registry_reload(registry_entry *entry)
{
    if (entry == nullptr)
        return -16;
    int rc = registry_root_reload_do(entry->root);
    return rc != 0 ? rc : registry_entry_refresh(entry);
}
