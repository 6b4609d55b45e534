#include "runtime/registry/hvxreg.h"
#include "runtime/registry/internal/hvxreg_call.h"

int HvxRegSetValueEx(registry_entry *key, const char *name, int, int type, const void *data, int length)
{
    int rc = hvxreg__begin(key, true);
    if (rc != 0)
        return rc;
    rc = registry_add_value(key, name, type, data, length);
    if (rc == 0)
        hvxreg__written(key);
    hvxreg__end();
    return rc;
}

int HvxRegQueryValueEx(registry_entry *key, const char *name, int *, int *type, void *data, int *length)
{
    int rc = hvxreg__begin(key, true);
    if (rc != 0)
        return rc;
    rc = registry_get_value(key, name, type, data, length);
    hvxreg__end();
    return rc;
}

int HvxRegDeleteValue(registry_entry *key, const char *name)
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

int HvxRegDeleteValFromKey(registry_entry *key, const char *path, const char *name)
{
    registry_entry *handle = nullptr;
    int rc = HvxRegOpenKey(key, path, &handle);
    if (rc != 0)
        return rc;
    rc = HvxRegDeleteValue(handle, name);
    int closed = HvxRegCloseKey(handle);
    return rc != 0 ? rc : closed;
}
