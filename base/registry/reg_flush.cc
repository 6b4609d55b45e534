#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "base/registry/internal/reg_file.h"
#include "base/registry/registry.h"
#include "base/util/fileutil.h"

static const char kWho[] = "registry_root_flush";

// Keeps the current file as "<file>.old", then moves the new one over it.
static int replace(const char *tmp, const char *path)
{
    std::string old = std::string(path) + ".old";
    unlink(old.c_str());
    if (link(path, old.c_str()) != 0 && (errno != EPERM || !hvFileCopy(path, old.c_str(), 1)))
        REG_DEBUG(-1, "%s: Could not flush registry, failed to copy %s -> %s", kWho, path, old.c_str());
    if (rename(tmp, path) != 0) {
        REG_DEBUG(-1, "%s: Could not flush registry, failed to move %s -> %s", kWho, tmp, path);
        return -1;
    }
    return 0;
}

int registry_root_flush(registry_root *root)
{
    if (root == nullptr)
        return -1;
    if (!root->changed)
        return 0;
    std::vector<unsigned char> bytes;
    std::string why;
    struct stat st;
    FILE *fp = registry__open_file(root->path, bytes, &why, &st);
    if (fp == nullptr) {
        REG_DEBUG(-1, "%s: Failed to open registry file [%s]: %s", kWho, root->path, why.c_str());
        return -14;
    }
    int file_version = -1;
    int rc = registry_read_header(fp, &file_version);
    fclose(fp);
    if (rc != 0) {
        REG_DEBUG(-1, "%s: Error reading registry file header", kWho);
        return -14;
    }
    if (file_version != root->version)
        REG_DEBUG(0, "%s: File ver is %d and writing set with ver = %d", kWho, file_version, root->version);
    int next = file_version == INT_MAX ? 1 : file_version + 1;
    // The new file keeps the permissions of the one it replaces.
    rc = registry__write_file(kWho, root->path, static_cast<int>(st.st_mode & 07777), next, root->set,
                              replace);
    if (rc != 0)
        return rc;
    // Only a file that is in place counts as written: until then the changes
    // stay marked and the version stays the one loaded, so no reload drops
    // them.
    root->changed = 0;
    root->version = next;
    return 0;
}

int registry_flush(registry_entry *entry)
{
    return entry != nullptr ? registry_root_flush(entry->root) : -1;
}
