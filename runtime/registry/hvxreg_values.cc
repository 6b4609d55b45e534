/*
 * Sets, queries and deletes values of emulated registry keys. Each helper locks and reloads the
 * key's file through hvxreg__begin, works on the key, and releases the lock with hvxreg__end. Set
 * and delete write the file back through hvxreg__written unless flush-on-demand defers the write.
 * The public functions log nonzero results through hvxreg__result.
 */
#include "runtime/registry/hvxreg.h"
#include "runtime/registry/internal/hvxreg_call.h"

static int do_HvxRegSetValueEx(registry_entry *key, const char *name, int, int type, const void *data,
                               int length)
{
    int rc = hvxreg__begin(key, true);
    if (rc != 0)
        return rc;
    // The reserved argument is dropped; type, data and length go to the store unchanged.
    rc = registry_add_value(key, name, type, data, length);
    if (rc == 0)
        hvxreg__written(key);
    hvxreg__end();
    return rc;
}

static int do_HvxRegQueryValueEx(registry_entry *key, const char *name, int *, int *type, void *data,
                                 int *length)
{
    int rc = hvxreg__begin(key, true);
    if (rc != 0)
        return rc;
    rc = registry_get_value(key, name, type, data, length);
    hvxreg__end();
    return rc;
}

static int do_HvxRegDeleteValue(registry_entry *key, const char *name)
{
    int rc = hvxreg__begin(key, true);
    if (rc != 0)
        return rc;
    rc = registry_del_value(key, name);
    if (rc == 0)
        hvxreg__written(key);
    hvxreg__end();
    return rc;
}

static int do_HvxRegDeleteValFromKey(registry_entry *key, const char *path, const char *name)
{
    registry_entry *handle = nullptr;
    // The subkey is opened as a separate handle and closed after the delete. A delete error is
    // returned first; otherwise the result of the close is returned.
    int rc = HvxRegOpenKey(key, path, &handle);
    if (rc != 0)
        return rc;
    rc = HvxRegDeleteValue(handle, name);
    int closed = HvxRegCloseKey(handle);
    return rc != 0 ? rc : closed;
}

int HvxRegSetValueEx(registry_entry *key, const char *name, int reserved, int type, const void *data,
                     int length)
{
    return hvxreg__result("HvxRegSetValueEx", do_HvxRegSetValueEx(key, name, reserved, type, data, length));
}

int HvxRegQueryValueEx(registry_entry *key, const char *name, int *reserved, int *type, void *data,
                       int *length)
{
    return hvxreg__result("HvxRegQueryValueEx",
                          do_HvxRegQueryValueEx(key, name, reserved, type, data, length));
}

int HvxRegDeleteValue(registry_entry *key, const char *name)
{
    return hvxreg__result("HvxRegDeleteValue", do_HvxRegDeleteValue(key, name));
}

int HvxRegDeleteValFromKey(registry_entry *key, const char *path, const char *name)
{
    return hvxreg__result("HvxRegDeleteValFromKey", do_HvxRegDeleteValFromKey(key, path, name));
}
