/*
 * Ties an fdb store to a named recursive mutex: FileDB's constructor opens the store and builds
 * the locker from its path, giving up the store when the locker cannot be made. The plain methods
 * call the fdb functions without locking; FileDB_WriteSafe wraps writes and FileDB_Safe wraps
 * reads in locked(), and Destroy runs under the lock. The mutex itself is made at the first Lock.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/util/secret_bytes.h"
#include "runtime/thread/mt_mutex.h"
#include "trust/store/FileDB.h"
#include "trust/store/internal/fdb_internal.h"

FileDB_Locker::FileDB_Locker(const char *name) : name_(name == nullptr ? nullptr : strdup(name)) {}

FileDB_Locker::~FileDB_Locker()
{
    free(name_);
    MtMutexDestroy(mutex_);
}

int FileDB_Locker::Lock()
{
    // call_once makes the mutex once even when threads race to lock first; a failed creation is
    // not retried, since name_ is cleared and every later Lock returns -1.
    std::call_once(made_, [this] {
        if (name_ == nullptr)
            return;
        mutex_ = MtMutexCreateRecursive(name_);
        if (mutex_ == nullptr) {
            FDB_DEBUG(0, "%s: MtMutexCreateRecursive(%s) failed", "FileDB_Locker::Lock", name_);
            free(name_);
            name_ = nullptr;
        }
    });
    if (mutex_ == nullptr)
        return -1;
    if (MtMutexLock(mutex_) != 0) {
        FDB_DEBUG(0, "%s: MtMutexLock failed", "FileDB_Locker::Lock");
        return -1;
    }
    return 0;
}

int FileDB_Locker::Unlock()
{
    if (mutex_ == nullptr) {
        FDB_DEBUG(0, "%s: no locker", "FileDB_Locker::Unlock");
        return -1;
    }
    if (MtMutexUnLock(mutex_) != 0) {
        FDB_DEBUG(0, "%s: MtMutexUnLock failed", "FileDB_Locker::Unlock");
        return -1;
    }
    return 0;
}

FileDB::FileDB(const char *name, const char *version) : fdb_(fdb_open(name, version)), locker_(nullptr)
{
    if (fdb_ == nullptr)
        return;
    // The lock is named after the directory, its separators made '_', so
    // every user of one directory shares one lock file.
    char *lock_name = strdup(fdb_path(fdb_));
    if (lock_name != nullptr) {
        // For a path such as /var/db/x the lock name becomes _var_db_x.
        for (char *p = lock_name; *p != '\0'; ++p)
            if (*p == '/' || *p == '\\')
                *p = '_';
        locker_ = new (std::nothrow) FileDB_Locker(lock_name);
        free(lock_name);
    }
    // Covers a failed strdup of the path, a failed new, and a locker whose own copy of the name
    // failed; the store is closed so that fdb_ is null for a FileDB that could not be set up.
    if (locker_ == nullptr || locker_->Name() == nullptr) {
        FDB_DEBUG(0, "FileDB::FileDB: strdup");
        delete locker_;
        locker_ = nullptr;
        fdb_close(fdb_);
        fdb_ = nullptr;
    }
}

FileDB::~FileDB()
{
    FDB_DEBUG(0, "FileDB::~FileDB");
    fdb_close(fdb_);
    delete locker_;
}

int FileDB::Get(const char *key, unsigned char **out)
{
    return fdb_read(fdb_, key, out);
}

int FileDB::GetSecret(const char *key, hvSecret &out)
{
    return fdb__read_secret(fdb_, key, out);
}

int FileDB::Store(const char *key, const void *buf, int len)
{
    return fdb_store(fdb_, key, buf, len);
}

int FileDB::Remove(const char *key)
{
    return fdb_remove(fdb_, key);
}

int FileDB::Lock()
{
    return locker_ == nullptr ? -1 : locker_->Lock();
}

int FileDB::Unlock()
{
    return locker_ == nullptr ? -1 : locker_->Unlock();
}

int FileDB::Destroy()
{
    if (Lock() != 0)
        return -1;
    int rc = fdb_destroy(fdb_);
    Unlock();
    return rc;
}

// Runs op under the store's lock; -1 without running it when the lock
// cannot be taken.
template <class Op> static int locked(FileDB *db, Op op)
{
    if (db->Lock() != 0)
        return -1;
    // The op's result is returned; a failed Unlock does not change it.
    int rc = op();
    db->Unlock();
    return rc;
}

int FileDB_WriteSafe::Store(const char *key, const void *buf, int len)
{
    return locked(this, [&] { return FileDB::Store(key, buf, len); });
}

int FileDB_WriteSafe::Remove(const char *key)
{
    return locked(this, [&] { return FileDB::Remove(key); });
}

int FileDB_Safe::Get(const char *key, unsigned char **out)
{
    // Cleared before locking so that a refused lock leaves *out null rather than stale.
    if (out != nullptr)
        *out = nullptr;
    return locked(this, [&] { return FileDB::Get(key, out); });
}

int FileDB_Safe::GetSecret(const char *key, hvSecret &out)
{
    out.clear();
    return locked(this, [&] { return FileDB::GetSecret(key, out); });
}
