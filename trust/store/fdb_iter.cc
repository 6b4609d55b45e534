/*
 * Lists the keys of the records in a store's directory: fdb_iter opens the directory from the
 * store's path, fdb_iter_next reads entries until one begins with "rec_" and returns the name
 * after that prefix, and fdb_iter_destroy closes the directory. A returned key lives in readdir's
 * entry, so it holds only until the next read on that handle.
 */
#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "trust/store/fdb.h"
#include "trust/store/internal/fdb_internal.h"

struct fdb_iter_handle {
    DIR *dir;
    bool done;
};

static const char kRecordPrefix[] = "rec_";

fdb_iter_handle *fdb_iter(fdb_handle *db)
{
    const char *path = fdb_path(db);
    if (path == nullptr) {
        FDB_DEBUG(0, "fdb_iter: bad args");
        return nullptr;
    }
    DIR *dir = opendir(path);
    if (dir == nullptr) {
        FDB_DEBUG(-1, "fdb_iter: opendir(%s)", path);
        return nullptr;
    }
    fdb_iter_handle *iter = new (std::nothrow) fdb_iter_handle{dir, false};
    if (iter == nullptr) {
        FDB_DEBUG(0, "fdb_iter: malloc");
        closedir(dir);
    }
    return iter;
}

const char *fdb_iter_next(fdb_iter_handle *iter)
{
    if (iter == nullptr || iter->done)
        return nullptr;
    for (;;) {
        // readdir returns null both at the end of the directory and on error; clearing errno first
        // lets the two be told apart.
        errno = 0;
        struct dirent *entry = readdir(iter->dir);
        if (entry == nullptr) {
            if (errno != 0)
                FDB_DEBUG(-1, "fdb_iter_next: readdir");
            FDB_DEBUG(0, "fdb_iter_next: done");
            iter->done = true;
            return nullptr;
        }
        // Temporary files and anything else in the directory are no records.
        if (strncmp(entry->d_name, kRecordPrefix, sizeof(kRecordPrefix) - 1) == 0)
            return entry->d_name + sizeof(kRecordPrefix) - 1;
    }
}

void fdb_iter_destroy(fdb_iter_handle *iter)
{
    if (iter == nullptr)
        return;
    closedir(iter->dir);
    delete iter;
}
