/*
 * Opens, creates, closes, deletes, enumerates and flushes emulated registry keys. Each public
 * function runs its do_ helper and passes the result through hvxreg__result, which logs nonzero
 * codes. Most helpers bracket their work with hvxreg__begin, which takes the shared registry lock
 * and reloads the key's file, and hvxreg__end. Changes go through hvxreg__written, which defers
 * the write while flush-on-demand is on. Open and create return new entries, which the caller
 * gives back with HvxRegCloseKey.
 */
#include <cstdlib>
#include <cstring>

#include "runtime/registry/hvxreg.h"
#include "runtime/registry/internal/hvxreg_call.h"

int HvxRegOpenKey(registry_entry *key, const char *path, registry_entry **out)
{
    // Reserved 0 and access -1 are passed, and the helper ignores both.
    return HvxRegOpenKeyEx(key, path, 0, -1, out);
}

static int do_HvxRegOpenKeyEx(registry_entry *key, const char *path, int, int, registry_entry **out)
{
    if (out == nullptr)
        return HVXREG_FAIL;
    *out = nullptr;
    int rc = hvxreg__begin(key, true);
    if (rc != 0)
        return rc;
    registry_entry *handle = nullptr;
    // The caller's key is duplicated before moving into path, so the original handle keeps its
    // place. On failure the copy is destroyed and out stays null.
    rc = registry_entry_dup(key, &handle);
    if (rc == 0 && (rc = registry_entry_cd(handle, path)) != 0)
        registry_entry_destroy(handle, 1);
    else if (rc == 0)
        *out = handle;
    hvxreg__end();
    return rc;
}

static int do_HvxRegCreateKey(registry_entry *key, const char *path, registry_entry **out)
{
    if (out == nullptr || path == nullptr)
        return HVXREG_FAIL;
    *out = nullptr;
    if (key == nullptr)
        return HVXREG_NULL_KEY;
    // The helper works on a heap copy of path, which is freed on every return after this point.
    char *copy = strdup(path);
    if (copy == nullptr)
        return HVXREG_PATH_COPY;
    int rc = hvxreg__begin(key, true);
    // The key is added and written under one lock. The new key is then opened through
    // HvxRegOpenKey, which takes the lock again.
    if (rc == 0) {
        rc = registry_add_key(key, copy);
        if (rc == 0)
            hvxreg__written(key);
        hvxreg__end();
    }
    if (rc == 0)
        rc = HvxRegOpenKey(key, copy, out);
    free(copy);
    return rc;
}

static int do_HvxRegCloseKey(registry_entry *key)
{
    if (key == nullptr)
        return HVXREG_NULL_KEY;
    if (hvxreg__lock() != 0)
        return HVXREG_FAIL;
    // A root handle stays with its thread until the thread ends.
    if (!hvxreg__is_thread_root(key))
        registry_entry_destroy(key, 1);
    hvxreg__unlock();
    return 0;
}

static int do_HvxRegDeleteKey(registry_entry *key, const char *path)
{
    if (key == nullptr)
        return HVXREG_NULL_KEY;
    if (path == nullptr)
        return HVXREG_FAIL;
    char *copy = strdup(path);
    if (copy == nullptr)
        return HVXREG_PATH_COPY;
    int rc = hvxreg__begin(key, true);
    if (rc == 0) {
        rc = registry_del_key(key, copy);
        if (rc == 0)
            hvxreg__written(key);
        hvxreg__end();
    }
    free(copy);
    return rc;
}

// Copies name into buf when it is shorter than size - 1.
static int copy_name(const char *name, char *buf, int size)
{
    if (name == nullptr)
        return HVXREG_FAIL;
    size_t n = strlen(name);
    // The name must leave two spare bytes. With size 8, a 6-character name is copied, but a
    // 7-character one returns HVXREG_SMALL_BUFFER.
    if (size < 1 || n >= static_cast<size_t>(size) - 1)
        return HVXREG_SMALL_BUFFER;
    memcpy(buf, name, n + 1);
    return 0;
}

static int do_HvxRegEnumKey(registry_entry *key, int index, char *name, int size)
{
    if (key == nullptr)
        return HVXREG_NULL_KEY;
    if (name == nullptr)
        return HVXREG_FAIL;
    // This only refreshes the key, without the lock or a reload. A null name from the index lookup
    // returns HVXREG_FAIL.
    int rc = registry_entry_refresh(key);
    return rc != 0 ? rc : copy_name(registry_get_key_name_by_index(key, index), name, size);
}

static int do_HvxRegEnumValue(registry_entry *key, int index, char *name, int *name_size, int *reserved,
                              int *type, void *data, int *length)
{
    if (key == nullptr)
        return HVXREG_NULL_KEY;
    if (name == nullptr || name_size == nullptr)
        return HVXREG_FAIL;
    int rc = registry_entry_refresh(key);
    if (rc == 0)
        rc = copy_name(registry_get_val_name_by_index(key, index), name, *name_size);
    if (rc != 0)
        return rc;
    *name_size = static_cast<int>(strlen(name)) + 1;
    return HvxRegQueryValueEx(key, name, reserved, type, data, length);
}

static int do_HvxRegFlushKey(registry_entry *key)
{
    if (key == nullptr)
        return HVXREG_NULL_KEY;
    if (hvxreg__lock() != 0)
        return HVXREG_FAIL;
    // This writes the key's file even while flush-on-demand is on.
    int rc = registry_flush(key);
    hvxreg__unlock();
    return rc;
}

int HvxRegOpenKeyEx(registry_entry *key, const char *path, int reserved, int access, registry_entry **out)
{
    return hvxreg__result("HvxRegOpenKeyEx", do_HvxRegOpenKeyEx(key, path, reserved, access, out));
}

int HvxRegCreateKey(registry_entry *key, const char *path, registry_entry **out)
{
    return hvxreg__result("HvxRegCreateKey", do_HvxRegCreateKey(key, path, out));
}

int HvxRegCloseKey(registry_entry *key)
{
    return hvxreg__result("HvxRegCloseKey", do_HvxRegCloseKey(key));
}

int HvxRegDeleteKey(registry_entry *key, const char *path)
{
    return hvxreg__result("HvxRegDeleteKey", do_HvxRegDeleteKey(key, path));
}

int HvxRegEnumKey(registry_entry *key, int index, char *name, int size)
{
    return hvxreg__result("HvxRegEnumKey", do_HvxRegEnumKey(key, index, name, size));
}

int HvxRegEnumValue(registry_entry *key, int index, char *name, int *name_size, int *reserved, int *type,
                    void *data, int *length)
{
    return hvxreg__result("HvxRegEnumValue",
                          do_HvxRegEnumValue(key, index, name, name_size, reserved, type, data, length));
}

int HvxRegFlushKey(registry_entry *key)
{
    return hvxreg__result("HvxRegFlushKey", do_HvxRegFlushKey(key));
}
