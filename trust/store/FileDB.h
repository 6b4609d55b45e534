// The record store as objects: FileDB over the fdb_ functions, with a lock
// named after the directory so that threads and processes that use the same
// directory do not interleave their changes. FileDB takes the lock only
// around Destroy, FileDB_WriteSafe also around Store and Remove, FileDB_Safe
// also around Get and GetSecret. The lock is recursive, so a caller may hold
// it around a sequence of calls.
//
// Results: a length or 0 on success, -1 on failure; a store that failed to
// open (or to make its lock) fails every operation.
#pragma once

#include <mutex>

#include "trust/store/fdb.h"

class hvSecret;
struct MtMutex;

// A recursive mutex by name, shared with every process that uses the name;
// made at the first Lock.
class FileDB_Locker {
public:
    // Keeps a copy of name; a null name (or a failed copy) locks nothing.
    explicit FileDB_Locker(const char *name);
    ~FileDB_Locker();
    FileDB_Locker(const FileDB_Locker &) = delete;
    FileDB_Locker &operator=(const FileDB_Locker &) = delete;

    // 0, or -1 without a name or when the mutex cannot be made (then for
    // every later call too) or locked.
    int Lock();
    int Unlock();
    const char *Name() const { return name_; }

private:
    char *name_;
    MtMutex *mutex_ = nullptr;
    // Two threads taking the lock for the first time make one mutex.
    std::once_flag made_;
};

class FileDB {
public:
    FileDB(const char *name, const char *version);
    virtual ~FileDB();
    FileDB(const FileDB &) = delete;
    FileDB &operator=(const FileDB &) = delete;

    // As fdb_read, fdb__read_secret, fdb_store and fdb_remove.
    virtual int Get(const char *key, unsigned char **out);
    virtual int GetSecret(const char *key, hvSecret &out);
    virtual int Store(const char *key, const void *buf, int len);
    virtual int Remove(const char *key);

    int Lock();
    int Unlock();
    // Removes every record and the directory, under the lock; the object
    // stays a handle whose operations find nothing.
    int Destroy();

    fdb_handle *Handle() const { return fdb_; }
    FileDB_Locker *Locker() const { return locker_; }

private:
    fdb_handle *fdb_;
    FileDB_Locker *locker_;
};

class FileDB_WriteSafe : public FileDB {
public:
    using FileDB::FileDB;
    int Store(const char *key, const void *buf, int len) override;
    int Remove(const char *key) override;
};

class FileDB_Safe : public FileDB_WriteSafe {
public:
    using FileDB_WriteSafe::FileDB_WriteSafe;
    int Get(const char *key, unsigned char **out) override;
    int GetSecret(const char *key, hvSecret &out) override;
};

// The keys of a store; the first Next opens the iteration.
class FileDB_Iter {
public:
    explicit FileDB_Iter(FileDB *db);
    virtual ~FileDB_Iter();
    FileDB_Iter(const FileDB_Iter &) = delete;
    FileDB_Iter &operator=(const FileDB_Iter &) = delete;

    // The next key (valid until the next call), or null at the end, for a
    // store without handle and after Destroy.
    const char *Next();
    // Ends the iteration.
    virtual void Destroy();

protected:
    // Set by an iterator that may not walk (its lock was refused).
    bool refused_ = false;

private:
    bool first_ = true;
    FileDB *db_;
    fdb_iter_handle *iter_ = nullptr;
};

// An iteration under the store's lock, taken at creation and held until
// Destroy; when the lock cannot be taken the iterator yields nothing.
class FileDB_SafeIter : public FileDB_Iter {
public:
    explicit FileDB_SafeIter(FileDB *db);
    ~FileDB_SafeIter() override;
    void Destroy() override;

private:
    FileDB *db_;
    bool locked_ = false;
};
