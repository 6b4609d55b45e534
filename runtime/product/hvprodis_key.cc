/*
 * Reads and writes product settings kept as registry values under the fixed root key HVPRODIS_ROOT
 * of the machine root. prodis__full_path makes a caller's path absolute, and prodis__open turns
 * that path into an open handle. With versioned access, prodis__open can step into the version
 * subkey named by the product's CurrentVersion value or by the OVER_WRITE_CURRENT_VER environment
 * variable. Readers and writers then query or set one value and close the handle before returning.
 * The getters return static buffers, so each call overwrites what the previous call returned.
 */
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/product/hvprodis.h"
#include "runtime/product/internal/hvprodis_key.h"
#include "runtime/registry/hvxreg.h"

const char HVPRODIS_ROOT[] = "SOFTWARE\\Halvorn";

void prodis__close(registry_entry *key)
{
    if (key != nullptr)
        HvxRegCloseKey(key);
}

bool prodis__full_path(const std::string &relative, std::string *out)
{
    *out = std::string(HVPRODIS_ROOT) + '\\' + relative;
    // The string is built even when it is too long, so callers must check the result. A full path
    // of PRODIS_PATH_SIZE characters or more is refused, which keeps it within the path buffers
    // used elsewhere.
    return out->size() < PRODIS_PATH_SIZE;
}

int prodis__version(registry_entry *product, std::string *version)
{
    // The environment value wins over the stored one, so every versioned access in the process
    // follows it. An empty value counts as no version.
    if (const char *over = getenv("OVER_WRITE_CURRENT_VER")) {
        *version = over;
    } else {
        char buf[PRODIS_PATH_SIZE];
        int type = 0, length = sizeof buf;
        // Only a string value counts here; a number or any other type stored under CurrentVersion
        // reads as no version.
        if (HvxRegQueryValueEx(product, "CurrentVersion", nullptr, &type, buf, &length) != 0 ||
            type != HVXREG_SZ)
            return 0;
        *version = buf;
    }
    if (version->empty())
        return 0;
    // A version names one subkey: a separator would reach any other key.
    return version->find_first_of("\\/") == std::string::npos ? 1 : -1;
}

int prodis__open(const char *path, int versioned, bool need_version, registry_entry **out)
{
    *out = nullptr;
    registry_entry *key = nullptr;
    if (path == nullptr || HvxRegOpenKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), path, &key) != 0)
        return -1;
    if (!versioned) {
        *out = key;
        return 0;
    }
    std::string version;
    int found = prodis__version(key, &version);
    // When there is no version and the caller does not require one, a versioned access falls back
    // to the product key itself.
    if (found == 0 && !need_version) {
        *out = key;
        return 0;
    }
    registry_entry *sub = nullptr;
    // The code is -1 for a refused name, -2 when a version was required but absent, and 0 to go
    // on. For example, found 0 with need_version set gives -2 and a null out.
    int rc = found < 0 ? -1 : found == 0 ? -2 : 0;
    // A missing version subkey is created, so even a versioned read can add a key.
    if (rc == 0 && HvxRegOpenKey(key, version.c_str(), &sub) != 0 &&
        HvxRegCreateKey(key, version.c_str(), &sub) != 0)
        rc = -1;
    // The product key is closed in every case from here on; the caller holds only the subkey, or
    // null on error.
    prodis__close(key);
    *out = sub;
    return rc;
}

int prodis__read(const char *path, const char *name, int versioned, char *buf, int size)
{
    registry_entry *key = nullptr;
    if (prodis__open(path, versioned, false, &key) != 0)
        return -1;
    // One byte is held back for the terminator written below.
    int type = 0, length = size - 1;
    int rc = HvxRegQueryValueEx(key, name, nullptr, &type, buf, &length);
    prodis__close(key);
    if (rc != 0)
        return -1;
    // Strings are cut at the last byte of buf; other types are terminated right after the bytes
    // read. For example, a 4-byte number read into a 256-byte buffer gets its terminator at
    // buf[4].
    buf[type == HVXREG_SZ ? size - 1 : length] = '\0';
    return type;
}

int GetDataFromRegistry(const char *path, const char *name, int *type, void *buf, int *size, int versioned)
{
    registry_entry *key = nullptr;
    if (prodis__open(path, versioned, false, &key) != 0)
        return -1;
    // type and size pass straight through to the query, and the value read is not terminated here.
    int rc = HvxRegQueryValueEx(key, name, nullptr, type, buf, size);
    prodis__close(key);
    return rc == 0 ? 0 : -1;
}

int HVPRODIS_GetDataFromRegistry(const char *path, const char *name, int *type, void *buf, int *size,
                                 int versioned)
{
    return GetDataFromRegistry(path, name, type, buf, size, versioned);
}

int HVPRODIS_SetDataToRegistry(const char *path, const char *name, int type, const void *data, int length,
                               int versioned)
{
    registry_entry *key = nullptr;
    if (prodis__open(path, versioned, false, &key) != 0)
        return -1;
    HvxRegSetValueEx(key, name, 0, type, data, length);
    prodis__close(key);
    return 0;
}

int HVPRODIS_SetVarToRegistry(const char *path, const char *name, int number, int versioned)
{
    // The value is stored as a 4-byte number, so its width stays fixed whatever the size of int.
    int32_t value = number;
    return HVPRODIS_SetDataToRegistry(path, name, HVXREG_DWORD, &value, 4, versioned);
}

char *HVPRODIS_GetVarFromRegistry(const char *path, const char *name, int versioned)
{
    static char buf[4096];
    int type = prodis__read(path, name, versioned, buf, sizeof buf);
    if (type < 0)
        return nullptr;
    if (type == HVXREG_DWORD) {
        int32_t number;
        memcpy(&number, buf, sizeof number);
        // A number value is handed back in the pointer itself rather than as text, so callers must
        // know the value's type to use the result.
        return reinterpret_cast<char *>(static_cast<intptr_t>(number));
    }
    return buf;
}

char *HVPRODIS_GetValue(const char *product, const char *name, int versioned)
{
    // Static buffers: the returned text stays valid only until the next call of this function.
    static char buf[4096];
    static char number_text[16];
    std::string path;
    if (product == nullptr || !prodis__full_path(product, &path))
        return nullptr;
    int type = prodis__read(path.c_str(), name, versioned, buf, sizeof buf);
    if (type < 0)
        return nullptr;
    if (type == HVXREG_DWORD) {
        int32_t number;
        memcpy(&number, buf, sizeof number);
        // 16 bytes hold the widest 32-bit number, -2147483648, with its terminator (12 bytes).
        snprintf(number_text, sizeof number_text, "%d", number);
        return number_text;
    }
    return buf;
}

static bool decimal(const char *text, int32_t *out)
{
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    // Empty text, trailing characters, range errors and values outside 32 bits are refused. For
    // example, "12x" stops at 'x' and fails, while strtol skips leading spaces.
    if (end == text || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

int HVPRODIS_SetValue(const char *product, const char *name, int type, const char *text, int versioned)
{
    std::string path;
    if (product == nullptr || text == nullptr || !prodis__full_path(product, &path))
        return -1;
    int32_t number = 0;
    if (type == HVXREG_DWORD && !decimal(text, &number))
        return -1;
    const void *data = type == HVXREG_DWORD ? static_cast<const void *>(&number) : text;
    // Strings are stored with their terminator; numbers are stored as 4 bytes.
    int length = type == HVXREG_DWORD ? 4 : static_cast<int>(strlen(text)) + 1;
    registry_entry *key = nullptr;
    // A missing key is created below the machine root and then opened again. With versioned set,
    // that second open also makes the version subkey.
    if (prodis__open(path.c_str(), versioned, false, &key) != 0) {
        registry_entry *made = nullptr;
        if (HvxRegCreateKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), path.c_str(), &made) != 0)
            return -1;
        prodis__close(made);
        if (prodis__open(path.c_str(), versioned, false, &key) != 0)
            return -1;
    }
    int rc = HvxRegSetValueEx(key, name, 0, type, data, length);
    prodis__close(key);
    return rc == 0 ? 0 : -1;
}
