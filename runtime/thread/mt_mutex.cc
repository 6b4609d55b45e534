/*
 * Creates and operates three kinds of mutex handle. The in-process kind is a plain pthread mutex.
 * The file-locked kind pairs a private pthread mutex with an open-file-description write lock on a
 * file built from a prefix and the name in a directory. The machine-wide kind keeps a robust
 * process-shared pthread mutex in a System V shared-memory segment keyed from that same file path.
 * All creation routes through MtMutexCreateInPathWithName; locking takes the pthread mutex before
 * any file lock, and unlocking releases them in reverse.
 */
#include "runtime/thread/mt_mutex.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/os/internal/owned_file.h"
#include "runtime/os/os_hvdir.h"
#include "runtime/thread/internal/mt_layer.h"

static const char kLockPrefix[] = "HVX_mutex::";
static const size_t kMaxLockPath = 254;

// Advisory lock on the whole lock file. Open-file-description locks belong
// to the descriptor, not to the process: two handles of one name in one
// process exclude each other, and closing one never drops the other's lock.
static int lock_file_range(int fd, int cmd, short type)
{
    struct flock fl;
    // Zeroing leaves l_start and l_len at 0, which covers the whole file whatever its length, and
    // l_pid at 0, as the OFD lock commands require.
    memset(&fl, 0, sizeof(fl));
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    int rc;
    do {
        // Only the blocking F_OFD_SETLKW is retried after a signal interrupts it; a non-blocking
        // lock or an unlock returns its first result.
        rc = fcntl(fd, cmd, &fl);
    } while (rc != 0 && errno == EINTR && cmd == F_OFD_SETLKW);
    return rc;
}

static int init_os_mutex(pthread_mutex_t *mutex, int flags, bool shared)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return -1;
    bool ok = true;
    if (flags & MT_MUTEX_ERRORCHECK)
        ok = ok && pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0;
    if (flags & MT_MUTEX_PRIO_INHERIT)
        ok = ok && pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) == 0;
    ok = ok &&
         pthread_mutexattr_setpshared(&attr, shared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE) == 0;
    // Shared mutexes are made robust, so a process that dies holding one leaves EOWNERDEAD for the
    // next locker instead of a lock held forever.
    if (shared)
        ok = ok && pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0;
    ok = ok && pthread_mutex_init(mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok ? 0 : -1;
}

static MtMutex *new_handle(const char *name, int flags)
{
    // calloc zeroes depth, kind (MT_MUTEX_IN_PROCESS), name and os_mutex, so the failure paths can
    // free os_mutex and name without checking. The placement new starts owner's lifetime in raw
    // memory, and MtMutexDestroy ends it explicitly.
    MtMutex *m = static_cast<MtMutex *>(calloc(1, sizeof(MtMutex)));
    if (m == nullptr)
        return nullptr;
    new (&m->owner) std::atomic<pthread_t>(0);
    m->lock_fd = -1;
    m->recursive = (flags & MT_MUTEX_RECURSIVE) ? 1 : 0;
    if (name != nullptr && (m->name = strdup(name)) == nullptr) {
        free(m);
        return nullptr;
    }
    return m;
}

static void free_handle(MtMutex *m)
{
    free(m->name);
    free(m);
}

MtMutex *mt__mutex_new_in_process(int flags)
{
    MtMutex *m = new_handle(nullptr, flags);
    if (m == nullptr)
        return nullptr;
    m->os_mutex = static_cast<pthread_mutex_t *>(malloc(sizeof(pthread_mutex_t)));
    if (m->os_mutex == nullptr || init_os_mutex(m->os_mutex, flags, false) != 0) {
        free(m->os_mutex);
        free_handle(m);
        return nullptr;
    }
    return m;
}

static bool lock_file_path(char *out, size_t size, const char *name, const char *dir)
{
    if (dir == nullptr)
        dir = _get_hv_temp_dir();
    if (dir == nullptr)
        return false;
    // snprintf returns the length it wanted to write, so the size check rejects both truncation
    // and any path over 254 characters. Example: dir "/tmp" and name "a" give a 17-character path
    // (4 + 1 + 11 + 1), which passes.
    int n = snprintf(out, size, "%s/%s%s", dir, kLockPrefix, name);
    return n > 0 && static_cast<size_t>(n) <= kMaxLockPath;
}

static MtMutex *create_file_locked(const char *name, const char *path, int flags)
{
    MtMutex *m = new_handle(name, flags);
    if (m == nullptr)
        return nullptr;
    m->kind = MT_MUTEX_FILE;
    m->lock_fd = hv__open_owned_file(path, O_RDWR | O_CREAT, 0660);
    // The mode is set again through the descriptor so the creator's umask
    // does not narrow it for the other processes that share the name.
    if (m->lock_fd < 0 || fchmod(m->lock_fd, 0660) != 0)
        goto fail;
    m->os_mutex = static_cast<pthread_mutex_t *>(malloc(sizeof(pthread_mutex_t)));
    if (m->os_mutex == nullptr || init_os_mutex(m->os_mutex, flags, false) != 0)
        goto fail;
    return m;
fail:
    if (m->lock_fd >= 0)
        close(m->lock_fd);
    free(m->os_mutex);
    free_handle(m);
    return nullptr;
}

static MtMutex *create_machine_wide(const char *name, const char *dir, const char *path, int flags)
{
    // The guard serialises creators in every process, so exactly one of them
    // makes and initialises the segment.
    MtMutex *guard = MtMutexCreateInPathWithName(name, dir, MT_MUTEX_FILE_LOCKED);
    // The guard is a file-locked mutex on the same name and directory, so making it also creates
    // the lock file at path that ftok needs to exist.
    if (guard == nullptr)
        return nullptr;
    if (MtMutexLock(guard) != 0) {
        MtMutexDestroy(guard);
        return nullptr;
    }
    MtMutex *m = new_handle(name, flags);
    bool created = false;
    void *addr = reinterpret_cast<void *>(-1);
    key_t key = ftok(path, 0);
    int id = -1;
    if (m != nullptr && key != -1) {
        // IPC_EXCL separates the one creator, which must initialise the mutex, from later openers.
        // On EEXIST the existing segment is opened instead and its mutex is used as found.
        id = shmget(key, sizeof(pthread_mutex_t), IPC_CREAT | IPC_EXCL | 0660);
        if (id >= 0) {
            created = true;
        } else if (errno == EEXIST) {
            id = shmget(key, sizeof(pthread_mutex_t), 0660);
        }
    }
    if (id >= 0)
        addr = shmat(id, nullptr, 0);
    if (addr != reinterpret_cast<void *>(-1)) {
        m->kind = MT_MUTEX_SHARED;
        m->os_mutex = static_cast<pthread_mutex_t *>(addr);
        // Only the creator runs init_os_mutex, because reinitialising a segment that other
        // processes attach to would reset a mutex that may be held.
        if (created && init_os_mutex(m->os_mutex, flags, true) != 0) {
            shmdt(addr);
            addr = reinterpret_cast<void *>(-1);
        }
    }
    // A segment this creator made but could not set up must not be found by
    // the next creator, which would use its mutex as it is.
    if (created && addr == reinterpret_cast<void *>(-1))
        shmctl(id, IPC_RMID, nullptr);
    MtMutexUnLock(guard);
    MtMutexDestroy(guard);
    // m can be null here only if new_handle failed, in which case the key and segment steps were
    // skipped.
    if (addr == reinterpret_cast<void *>(-1)) {
        if (m != nullptr)
            free_handle(m);
        return nullptr;
    }
    return m;
}

MtMutex *MtMutexCreateInPathWithName(const char *name, const char *dir, int flags)
{
    int where = flags & (MT_MUTEX_FILE_LOCKED | MT_MUTEX_MACHINE_WIDE);
    // A mutex cannot be both file-locked and machine-wide, and both cross-process kinds need a
    // name to build the file path.
    if (where == (MT_MUTEX_FILE_LOCKED | MT_MUTEX_MACHINE_WIDE))
        return nullptr;
    if (where != 0 && name == nullptr)
        return nullptr;
    MtMutex *m;
    if (where == 0) {
        m = mt__mutex_new_in_process(flags);
        if (m != nullptr && name != nullptr && (m->name = strdup(name)) == nullptr) {
            MtMutexDestroy(m);
            return nullptr;
        }
        return m;
    }
    // The buffer holds kMaxLockPath characters plus a terminator plus one more, so an over-long
    // path shows up as truncation rather than fitting silently.
    char path[kMaxLockPath + 2];
    if (!lock_file_path(path, sizeof(path), name, dir))
        return nullptr;
    if (where == MT_MUTEX_FILE_LOCKED)
        return create_file_locked(name, path, flags);
    return create_machine_wide(name, dir, path, flags);
}

static MtMutex *create_named(const char *name, const char *dir, int flags)
{
    // Every named mutex made through these constructors is file-locked, and a null name gives a
    // plain in-process mutex; the variants differ only in directory and recursion.
    if (name != nullptr)
        flags |= MT_MUTEX_FILE_LOCKED;
    return MtMutexCreateInPathWithName(name, dir, flags);
}

MtMutex *MtMutexCreate(const char *name)
{
    return create_named(name, nullptr, 0);
}

MtMutex *MtMutexCreateRecursive(const char *name)
{
    return create_named(name, nullptr, MT_MUTEX_RECURSIVE);
}

MtMutex *MtMutexCreateInPath(const char *name, const char *dir)
{
    return create_named(name, dir, 0);
}

MtMutex *MtMutexCreateRecursiveInPath(const char *name, const char *dir)
{
    return create_named(name, dir, MT_MUTEX_RECURSIVE);
}

// "<TBN_HVDIR>/tmp", or null when the variable is not set.
static const char *tbn_tmp_dir()
{
    // The returned pointer refers to this static buffer, which the next call rewrites.
    static char buf[1024];
    const char *tbn = getenv("TBN_HVDIR");
    if (tbn == nullptr)
        return nullptr;
    snprintf(buf, sizeof(buf), "%s/%s", tbn, "tmp");
    return buf;
}

MtMutex *MtMutexCreateMachineLevel(const char *name)
{
    // When TBN_HVDIR is unset, a null directory is passed and lock_file_path falls back to
    // _get_hv_temp_dir, whereas the TBN variants fail instead.
    return create_named(name, tbn_tmp_dir(), 0);
}

MtMutex *MtMutexCreateRecursiveMachineLevel(const char *name)
{
    return create_named(name, tbn_tmp_dir(), MT_MUTEX_RECURSIVE);
}

MtMutex *MtMutexCreateTBN(const char *name)
{
    const char *dir = tbn_tmp_dir();
    return dir == nullptr ? nullptr : create_named(name, dir, 0);
}

MtMutex *MtMutexCreateRecursiveTBN(const char *name)
{
    const char *dir = tbn_tmp_dir();
    return dir == nullptr ? nullptr : create_named(name, dir, MT_MUTEX_RECURSIVE);
}

static int lock_common(MtMutex *m, int *state, bool try_only)
{
    if (state != nullptr)
        *state = MT_LOCK_OK;
    if (m == nullptr)
        return -1;
    pthread_t self = pthread_self();
    // A recursive handle already owned by this thread only gets deeper. A relaxed read is enough,
    // because only the owner can find its own id stored there.
    if (m->recursive && pthread_equal(m->owner.load(std::memory_order_relaxed), self)) {
        m->depth++;
        return 0;
    }
    int rc = try_only ? pthread_mutex_trylock(m->os_mutex) : pthread_mutex_lock(m->os_mutex);
    if (rc == EBUSY && try_only)
        return 1;
    // EDEADLK comes from an error-checking mutex that its holder locks again; the mutex is not
    // taken.
    if (rc == EDEADLK) {
        if (state != nullptr)
            *state = MT_LOCK_DEADLOCK;
        return -1;
    }
    if (rc == EOWNERDEAD) {
        // On EOWNERDEAD the caller does hold the lock. consistent marks it usable again, and the
        // call succeeds while reporting MT_LOCK_OWNER_DIED so the caller can repair the shared
        // data.
        pthread_mutex_consistent(m->os_mutex);
        if (state != nullptr)
            *state = MT_LOCK_OWNER_DIED;
    } else if (rc != 0) {
        return -1;
    }
    // The file lock comes second, so threads of one process queue on the pthread mutex and only
    // the holder contends with other processes. If the file lock fails, the pthread mutex is
    // released so nothing is left half-held; a conflicting lock makes F_OFD_SETLK fail with EAGAIN
    // or EACCES, which a try reports as 1.
    if (m->kind == MT_MUTEX_FILE &&
        lock_file_range(m->lock_fd, try_only ? F_OFD_SETLK : F_OFD_SETLKW, F_WRLCK) != 0) {
        int err = errno;
        pthread_mutex_unlock(m->os_mutex);
        return (try_only && (err == EAGAIN || err == EACCES)) ? 1 : -1;
    }
    // owner and depth are recorded only after every system lock is held.
    if (m->recursive) {
        m->owner.store(self, std::memory_order_relaxed);
        m->depth = 1;
    }
    return 0;
}

int MtMutexLock(MtMutex *m)
{
    return lock_common(m, nullptr, false);
}

int MtMutexLockEx(MtMutex *m, int *state)
{
    return lock_common(m, state, false);
}

int MtMutexTryLock(MtMutex *m)
{
    return lock_common(m, nullptr, true);
}

int MtMutexTryLockEx(MtMutex *m, int *state)
{
    return lock_common(m, state, true);
}

int _MtMutexUnLock(MtMutex *m)
{
    if (m == nullptr)
        return -1;
    // Releases the system locks directly, bypassing the recursion depth and owner checks; the file
    // lock is dropped before the pthread mutex.
    if (m->kind == MT_MUTEX_FILE && lock_file_range(m->lock_fd, F_OFD_SETLK, F_UNLCK) != 0)
        return -1;
    return pthread_mutex_unlock(m->os_mutex) == 0 ? 0 : -1;
}

int MtMutexUnLock(MtMutex *m)
{
    if (m == nullptr)
        return -1;
    if (m->recursive) {
        // Example: after two locks, the first unlock takes depth from 2 to 1 and returns 0; the
        // second takes it to 0, clears owner and releases the system locks. An unlock by a
        // non-owner or at depth 0 returns -1 and changes nothing.
        if (m->depth <= 0 || !pthread_equal(m->owner.load(std::memory_order_relaxed), pthread_self()))
            return -1;
        if (--m->depth > 0)
            return 0;
        m->owner.store(0, std::memory_order_relaxed);
    }
    if (_MtMutexUnLock(m) != 0) {
        // The mutex is still held: keep it recorded as the caller's.
        if (m->recursive) {
            m->owner.store(pthread_self(), std::memory_order_relaxed);
            m->depth = 1;
        }
        return -1;
    }
    return 0;
}

void MtMutexDestroy(MtMutex *m)
{
    if (m == nullptr)
        return;
    if (m->kind == MT_MUTEX_SHARED) {
        // A shared segment is only detached here; its mutex stays in the segment for other
        // processes.
        shmdt(m->os_mutex);
    } else {
        pthread_mutex_destroy(m->os_mutex);
        free(m->os_mutex);
        if (m->lock_fd >= 0)
            close(m->lock_fd);
    }
    m->owner.~atomic();
    free_handle(m);
}

pthread_mutex_t *MtMutexGetOsMutex(MtMutex *m)
{
    return m == nullptr ? nullptr : m->os_mutex;
}
