/*
 * Builds the paths of products' reserved keys, then reads, writes and deletes values and keys
 * there through the key-layer helpers. prodis__reserved_key gives a path relative to the root,
 * with the current version already embedded when asked. Because of that, the calls it feeds pass
 * versioned as 0. HVPRODIS_GetReservedPath_ctx instead returns an absolute path and places
 * per-context keys under a CTX subkey of the root.
 */
#include <cstdio>
#include <string>

#include "runtime/product/hvprodis.h"
#include "runtime/product/internal/hvprodis_key.h"
#include "runtime/registry/hvxreg.h"

int prodis__reserved_key(const char *product, const char *subkey, int versioned, std::string *out)
{
    if (product == nullptr)
        return -2;
    *out = product;
    // The product key itself is opened unversioned only to read its version. For example, product
    // "P", version "2" and subkey "S" give "P\2\reserved\S".
    if (versioned) {
        std::string path, version;
        registry_entry *key = nullptr;
        if (!prodis__full_path(product, &path) || prodis__open(path.c_str(), 0, false, &key) != 0)
            return -2;
        int found = prodis__version(key, &version);
        prodis__close(key);
        // No version and a refused version name both report -1.
        if (found != 1)
            return -1;
        *out += "\\" + version;
    }
    *out += "\\reserved";
    if (subkey != nullptr)
        *out += std::string("\\") + subkey;
    return 0;
}

char *HVPRODIS_GetReserved(const char *product, const char *subkey, const char *name, int versioned)
{
    std::string key;
    return prodis__reserved_key(product, subkey, versioned, &key) == 0
               ? HVPRODIS_GetValue(key.c_str(), name, 0)
               : nullptr;
}

int HVPRODIS_SetReserved(const char *product, const char *subkey, const char *name, int type,
                         const char *text, int versioned)
{
    std::string key;
    return prodis__reserved_key(product, subkey, versioned, &key) == 0
               ? HVPRODIS_SetValue(key.c_str(), name, type, text, 0)
               : -1;
}

char *HVPRODIS_GetReservedPath_ctx(const char *product, int versioned, uint32_t ctx)
{
    static char buf[PRODIS_PATH_SIZE];
    if (product == nullptr)
        return nullptr;
    std::string version;
    if (versioned) {
        if (const char *current = HVPRODIS_GetCurrentVersion(product))
            version = current;
        if (version.empty())
            fputs("Can not get current version", stdout);
    }
    int n;
    // A nonzero ctx is printed with at least five digits, so ctx 7 becomes CTX00007. A missing
    // version falls back to the unversioned path.
    if (ctx != 0 && !version.empty())
        n = snprintf(buf, sizeof buf, "SOFTWARE\\Halvorn\\CTX\\CTX%.5u\\%s\\%s\\reserved", ctx, product,
                     version.c_str());
    else if (ctx != 0)
        n = snprintf(buf, sizeof buf, "SOFTWARE\\Halvorn\\CTX\\CTX%.5u\\%s\\reserved", ctx, product);
    else if (!version.empty())
        n = snprintf(buf, sizeof buf, "%s\\%s\\%s\\reserved", HVPRODIS_ROOT, product, version.c_str());
    else
        n = snprintf(buf, sizeof buf, "%s\\%s\\reserved", HVPRODIS_ROOT, product);
    // Truncated output gives null rather than a cut path. The buffer is static and reused by each
    // call.
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? buf : nullptr;
}

char *HVPRODIS_GetReservedPath(const char *product, int versioned)
{
    return HVPRODIS_GetReservedPath_ctx(product, versioned, 0);
}

static int delete_key(const std::string &relative)
{
    std::string path;
    if (!prodis__full_path(relative, &path))
        return -1;
    return HvxRegDeleteKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), path.c_str());
}

int HVPRODIS_DelKeyFromRes(const char *product, const char *subkey, int versioned)
{
    std::string key;
    return prodis__reserved_key(product, subkey, versioned, &key) == 0 ? delete_key(key) : -1;
}

int HVPRODIS_DelKey(const char *product)
{
    return product != nullptr ? delete_key(product) : -1;
}

int HVPRODIS_DelValue(const char *product, const char *name, int versioned)
{
    std::string path;
    registry_entry *key = nullptr;
    if (product == nullptr || !prodis__full_path(product, &path))
        return -1;
    // need_version is set so that a versioned delete with no version returns -2 instead of
    // deleting from the product key.
    int rc = prodis__open(path.c_str(), versioned, true, &key);
    if (rc != 0)
        return rc;
    rc = HvxRegDeleteValue(key, name);
    prodis__close(key);
    return rc;
}

int HVPRODIS_RemoveContext(uint32_t ctx)
{
    if (ctx == 0)
        return 0;
    char path[64];
    snprintf(path, sizeof path, "SOFTWARE\\Halvorn\\CTX\\CTX%.5u", ctx);
    registry_entry *hklm = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
    registry_entry *key = nullptr;
    // A context that has no key counts as already removed.
    if (HvxRegOpenKey(hklm, path, &key) != 0)
        return 0;
    int closed = HvxRegCloseKey(key);
    // The two results are combined with OR, so the return is 0 only when both calls returned 0.
    return closed | HvxRegDeleteKey(hklm, path);
}
