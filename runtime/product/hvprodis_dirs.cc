/*
 * Reads product directories and versions from the registry. Most readers go through read_dir_text,
 * which resolves a path below the root with prodis__full_path and accepts only a text value. That
 * value is left in dir_buf, so each result is overwritten by the next read. The two fixed registry
 * paths are cached, and the product library is loaded on first use.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug/debug.h"
#include "runtime/proc/shlib.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/hvprodis.h"
#include "runtime/product/internal/hvprodis_key.h"
#include "runtime/registry/hvxreg.h"

// Shared by the version and directory readers.
static char dir_buf[4096];

// A text value of the key at the relative path into dir_buf, or null.
static char *read_dir_text(const std::string &relative, const char *name, int versioned)
{
    std::string path;
    // A value of any type other than text gives null, as does a path that cannot be formed.
    if (!prodis__full_path(relative, &path) ||
        prodis__read(path.c_str(), name, versioned, dir_buf, sizeof dir_buf) != HVXREG_SZ)
        return nullptr;
    return dir_buf;
}

char *HVPRODIS_GetCurrentVersion(const char *product)
{
    return product != nullptr ? read_dir_text(product, "CurrentVersion", 0) : nullptr;
}

char *GetQuelmark1CurrentVersion()
{
    return HVPRODIS_GetCurrentVersion("QM1");
}

int SetQuelmark1CurrentVersion(const char *version)
{
    // A separator would let the version name a deeper key instead of one subkey.
    if (version == nullptr || strpbrk(version, "\\/") != nullptr)
        return -1;
    // The length counts the final zero. The write is unversioned because it sets the product key's
    // own CurrentVersion.
    return HVPRODIS_SetDataToRegistry(HVPRODIS_GetRegQm1Path(), "CurrentVersion", HVXREG_SZ, version,
                                      static_cast<int>(strlen(version)) + 1, 0);
}

char *GetFwdirFromRegistry()
{
    return read_dir_text("QM1", "FWDIR", 1);
}

char *HVPRODIS_GetFwdir()
{
    return GetFwdirFromRegistry();
}

char *GetVersionFwdirFromRegistry(const char *version)
{
    std::string name;
    if (version != nullptr) {
        // The current version is copied out here, before read_dir_text reuses dir_buf for the
        // directory.
        name = version;
    } else if (const char *current = GetQuelmark1CurrentVersion()) {
        name = current;
    }
    if (name.empty() || name.find_first_of("\\/") != std::string::npos)
        return nullptr;
    return read_dir_text("QM1\\" + name, "FWDIR", 0);
}

char *HVPRODIS_GetMarlowendirFromRegistry()
{
    return read_dir_text("Marlowen", "FWDIR", 1);
}

char *HVPRODIS_GetProdDir(const char *product)
{
    return product != nullptr ? read_dir_text(product, "PRODDIR", 1) : nullptr;
}

char *HVPRODIS_GetHvdir()
{
    std::string path, version;
    registry_entry *key = nullptr;
    if (!prodis__full_path("rozizeru", &path) || prodis__open(path.c_str(), 0, false, &key) != 0)
        return nullptr;
    int found = prodis__version(key, &version);
    prodis__close(key);
    // The version comes from the open shared-product key, and the code goes on only when
    // prodis__version returns 1. The directory is then read from that version's subkey without a
    // further version step.
    return found == 1 ? read_dir_text("rozizeru\\" + version, "HVDIR", 0) : nullptr;
}

static const char *cached_path(const char **cache, const char *path, const char *who)
{
    if (*cache == nullptr && (*cache = strdup(path)) == nullptr)
        error(1, 0, "%s: cannot strdup %s", who, path);
    return *cache;
}

static const char *qm1_path;
static const char *rozizeru_path;

const char *HVPRODIS_GetRegQm1Path()
{
    return cached_path(&qm1_path, "SOFTWARE\\Halvorn\\QM1", "HVPRODIS_GetRegQm1Path");
}

const char *HVPRODIS_GetRegROZizeruPath()
{
    return cached_path(&rozizeru_path, "SOFTWARE\\Halvorn\\ROZizeru", "HVPRODIS_GetRegROZizeruPath");
}

void *HVPRODIS_GetHVPROD_API(const char *function)
{
    static SharedLib *product_lib;
    if (product_lib == nullptr) {
        char path[1024];
        if (rozizeru_filename("lib", "zazozuziv50.so", path, sizeof path) == nullptr)
            return nullptr;
        // A failed load leaves product_lib null, so the next call tries again.
        product_lib = SharedLibLoad(path);
    }
    return product_lib != nullptr ? SharedLibGetProc(product_lib, function) : nullptr;
}
