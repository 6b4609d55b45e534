/*
 * FileDB_Iter opens the fdb iterator at the first Next and closes it in Destroy, after which none
 * is opened again. FileDB_SafeIter holds the store's lock from its constructor until Destroy, and
 * when the lock is refused its iterator never opens, so Next returns null.
 */
#include "trust/store/FileDB.h"
#include "trust/store/internal/fdb_internal.h"

FileDB_Iter::FileDB_Iter(FileDB *db) : db_(db) {}

FileDB_Iter::~FileDB_Iter()
{
    FileDB_Iter::Destroy();
}

const char *FileDB_Iter::Next()
{
    if (first_ && !refused_) {
        first_ = false;
        iter_ = fdb_iter(db_ == nullptr ? nullptr : db_->Handle());
    }
    if (iter_ == nullptr) {
        FDB_DEBUG(0, "FileDB_Iter::Next: bad iterator");
        return nullptr;
    }
    return fdb_iter_next(iter_);
}

void FileDB_Iter::Destroy()
{
    // No iteration may start after this.
    first_ = false;
    fdb_iter_destroy(iter_);
    iter_ = nullptr;
}

FileDB_SafeIter::FileDB_SafeIter(FileDB *db) : FileDB_Iter(db), db_(db)
{
    locked_ = db_ != nullptr && db_->Lock() == 0;
    refused_ = !locked_;
}

FileDB_SafeIter::~FileDB_SafeIter()
{
    FileDB_SafeIter::Destroy();
}

void FileDB_SafeIter::Destroy()
{
    FileDB_Iter::Destroy();
    if (locked_) {
        locked_ = false;
        db_->Unlock();
    }
}
