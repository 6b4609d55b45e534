/*
 * Reloads a root's tree from its registry file. The header is read first, and the body is skipped
 * when a tree is already loaded with that same version. Otherwise the new tree replaces the old
 * one, the generation moves so handles find their keys again, and the changed flag is cleared. A
 * header or body that cannot be read sends the file to registry__backup_corrupt and gives -1.
 */
#include "base/registry/internal/reg_file.h"
#include "base/registry/registry.h"
#include "base/set/fwset.h"

static const char kWho[] = "registry_root_reload_do";

static int corrupt(const char *path, const char *what)
{
    // what is either "." for a bad header or "" for a bad body, so the two cases log slightly
    // different lines.
    REG_DEBUG(0, "%s: registry file corrupted%s", kWho, what);
    registry__backup_corrupt(path);
    return -1;
}

int registry_root_reload_do(registry_root *root)
{
    if (root == nullptr)
        return -1;
    std::vector<unsigned char> bytes;
    std::string why;
    FILE *fp = registry__open_file(root->path, bytes, &why);
    if (fp == nullptr) {
        REG_DEBUG(0, "%s: Couldn't open registry file %s: %s", "registry_root_reload", root->path,
                  why.c_str());
        return -14;
    }
    int version = -1;
    if (registry_read_header(fp, &version) != 0) {
        fclose(fp);
        return corrupt(root->path, ".");
    }
    // Nothing to read while the tree in memory is the one of this version.
    if (root->set != nullptr && version == root->version) {
        fclose(fp);
        return 0;
    }
    fwset *set = registry_read_body(fp);
    fclose(fp);
    if (set == nullptr)
        return corrupt(root->path, "");
    if (root->set != nullptr)
        fwset_destroy(root->set);
    root->set = set;
    root->version = version;
    root->generation++;
    // Any unflushed edit lived in the tree that was just destroyed, so the flag goes with it.
    root->changed = 0;
    return 0;
}
