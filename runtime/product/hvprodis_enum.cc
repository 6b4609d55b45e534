/*
 * Walks registry keys one name per call. Each of the three enumerations keeps a Cursor at file
 * level, holding the key relative to the root and the next index. A call with a product restarts
 * the cursor at index 0, a call with null continues it, and prodis__reset_cursors clears all
 * three. The key is opened and closed around each step, so no handle is held between calls.
 */
#include <cstring>
#include <string>
#include <vector>

#include "runtime/product/hvprodis.h"
#include "runtime/product/internal/hvprodis_key.h"
#include "runtime/registry/hvxreg.h"

namespace {

// Where an enumeration stands: its key (relative to the root) and index.
struct Cursor {
    std::string key;
    // False until a restart, so continuing an enumeration that never started gives -2.
    bool set;
    int index;
};
Cursor values_cursor, reserved_cursor, keys_cursor;

constexpr int kValueNameSize = 500;
constexpr int kKeyNameSize = 200;
constexpr size_t kProductMax = 250;

// The next value name of the cursor's key; the cursor moves only on success.
int next_value(Cursor &c, char *name, int versioned)
{
    std::string path;
    registry_entry *key = nullptr;
    if (!c.set || !prodis__full_path(c.key, &path))
        return -2;
    int rc = prodis__open(path.c_str(), versioned, versioned != 0, &key);
    if (rc != 0)
        return rc == -2 ? -1 : -2;
    // The value data is read only to satisfy the call and is then dropped. name_size starts at the
    // 500-byte limit of the caller's buffer.
    std::vector<char> data(65536);
    int name_size = kValueNameSize, type = 0, length = static_cast<int>(data.size());
    rc = HvxRegEnumValue(key, c.index, name, &name_size, nullptr, &type, data.data(), &length);
    prodis__close(key);
    if (rc != 0)
        return -3;
    c.index++;
    return 0;
}

bool restart(Cursor &c, const std::string &key)
{
    // Keys longer than 250 characters are refused and leave the cursor as it was.
    if (key.size() > kProductMax)
        return false;
    c = Cursor{key, true, 0};
    return true;
}

} // namespace

int HVPRODIS_GetKeyValues(const char *product, char *name, int versioned)
{
    if (product != nullptr && !restart(values_cursor, product))
        return -2;
    return next_value(values_cursor, name, versioned);
}

int HVPRODIS_GetResKeyValues(const char *product, const char *subkey, char *name, int versioned)
{
    if (product != nullptr) {
        std::string key;
        int rc = prodis__reserved_key(product, subkey, versioned, &key);
        if (rc != 0)
            return rc;
        if (!restart(reserved_cursor, key))
            return -2;
    }
    // The key already holds the version.
    return next_value(reserved_cursor, name, 0);
}

int HVPRODIS_GetEnumKey(const char *product, char *name, int versioned)
{
    if (product != nullptr) {
        bool root = strcmp(product, "HVROOT") == 0 || strcmp(product, ".") == 0;
        // "HVROOT" and "." both select the empty key, which stands for the root of all products.
        if (!restart(keys_cursor, root ? "" : product))
            return -2;
    }
    Cursor &c = keys_cursor;
    if (!c.set)
        return -2;
    // The empty key stands for the root of all products, which has no version.
    bool root = c.key.empty();
    std::string path = HVPRODIS_ROOT;
    if (!root && !prodis__full_path(c.key, &path))
        return -2;
    registry_entry *key = nullptr;
    // The root ignores versioned, since it has no version.
    int rc = prodis__open(path.c_str(), root ? 0 : versioned, !root && versioned, &key);
    if (rc != 0)
        return rc == -2 ? -1 : -2;
    rc = HvxRegEnumKey(key, c.index, name, kKeyNameSize);
    prodis__close(key);
    if (rc != 0)
        return -3;
    c.index++;
    return 0;
}

int HVPRODIS_CopyKeyValues(const char *source, const char *target)
{
    std::string from, to;
    registry_entry *src = nullptr;
    if (source == nullptr || target == nullptr || !prodis__full_path(source, &from) ||
        !prodis__full_path(target, &to) || prodis__open(from.c_str(), 0, false, &src) != 0)
        return -2;
    registry_entry *dst = nullptr;
    // The target key is created when missing. A failed create sets rc to -4, so the loop never
    // runs.
    int rc = HvxRegCreateKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), to.c_str(), &dst) == 0 ? 0 : -4;
    std::vector<char> data(65536);
    char name[kValueNameSize];
    for (int i = 0; rc == 0; ++i) {
        int name_size = sizeof name, type = 0, length = static_cast<int>(data.size());
        if (HvxRegEnumValue(src, i, name, &name_size, nullptr, &type, data.data(), &length) != 0)
            break;
        // A failed write stops the loop at the next check, leaving the values copied so far in
        // place.
        if (HvxRegSetValueEx(dst, name, 0, type, data.data(), length) != 0)
            rc = -4;
    }
    prodis__close(dst);
    prodis__close(src);
    return rc;
}

void prodis__reset_cursors()
{
    values_cursor = reserved_cursor = keys_cursor = Cursor{};
}
