/*
 * Creates the HKLM registry file from the set that regdb_create returns. The file is written
 * through registry__write_file and placed with place_new, so an existing file is never replaced.
 * HvxRegCreateFile builds the path and returns 0 when something is already there.
 */
#include <unistd.h>

#include <cerrno>

#include "base/registry/internal/reg_file.h"
#include "base/registry/regdb.h"
#include "base/registry/registry.h"
#include "base/set/fwset.h"
#include "base/util/fileutil.h"

// Puts the new file in place only where no file is: a file that appeared
// meanwhile (made by another process) is kept.
static int place_new(const char *tmp, const char *path)
{
    // Unlike rename, link never replaces path. EEXIST counts as success, and the temporary name is
    // removed either way, leaving the other process's file in place.
    if (link(tmp, path) != 0 && errno != EEXIST)
        return -1;
    unlink(tmp);
    return 0;
}

int registry_file_create_registry(const char *file)
{
    if (file == nullptr)
        return -1;
    fwset *root = regdb_create();
    int rc = registry__write_file("registry_file_create_registry", file, 0600, 1, root, place_new);
    fwset_destroy(root);
    if (rc != 0)
        REG_ERROR(-1, "registry_file_create_registry: Cannot create registry file (%s)", file);
    return rc;
}

int HvxRegCreateFile()
{
    char path[1024];
    if (registry_file_name(path, sizeof path, "HKLM") == nullptr) {
        REG_DEBUG(0, "HvxRegCreateFile: Registry file path too long. Not creating new file");
        return -1;
    }
    // Any result but a clean ENOENT counts as existing, including an access failure for another
    // reason, and returns 0 without creating.
    if (access(path, F_OK) == 0 || errno != ENOENT) {
        REG_ERROR(0, "Registry file already exists. Not creating new file");
        return 0;
    }
    return registry_file_create_registry(path);
}
