// The put-key handle: its version counter, and loading the file into the
// cache.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "crypto/util/patch_set.h"
#include "runtime/mem/shmem.h"
#include "sic/putkey/internal/putkey_internal.h"
#include "sic/putkey/sic_setfile.h"

const char *const sic_putkey__secret_names[] = {"value", "password", "key", nullptr};

// Room of a shared-memory name, without its NUL.
static const size_t max_counter_name = 1023;

// The counter's name is the path with each run of "/" or "\" turned into one
// "_", so that every process naming the same path finds the same counter.
static std::string counter_name(const char *path)
{
    std::string name;
    bool in_run = false;
    for (const char *p = path; *p; ++p) {
        bool sep = *p == '/' || *p == '\\';
        if (!sep)
            name += *p;
        else if (!in_run)
            name += '_';
        in_run = sep;
    }
    return name;
}

static void init_version_mem(SicSetFile *h)
{
    std::string name = counter_name(h->path);
    void *mem = nullptr;
    if (name.size() <= max_counter_name)
        mem = IpcShmAlloc(&h->shm, name.c_str(), sizeof(uint32_t), IPC_MODE_WRITE);
    if (!mem) {
        h->shm = nullptr;
        PUTKEY_DEBUG("init_version_mem: could not initialize version mem.");
        return;
    }
    h->version = static_cast<uint32_t *>(mem);
    if (IpcShmOwner(h->shm))
        std::atomic_ref<uint32_t>(*h->version).store(1);
}

SicSetFile *sicSetFile_Init(const char *path)
{
    if (!path) {
        PUTKEY_DEBUG("sicSetFile_Init: no path");
        return nullptr;
    }
    auto *h = static_cast<SicSetFile *>(calloc(1, sizeof(SicSetFile)));
    if (!h || !(h->path = strdup(path))) {
        PUTKEY_DEBUG("sicSetFile_Init: out of memory");
        free(h);
        return nullptr;
    }
    init_version_mem(h);
    return h;
}

void sicSetFile_Free(SicSetFile *h)
{
    if (!h)
        return;
    IpcShmFree(h->shm);
    sicSetFile_Reload(h);
    free(h->path);
    free(h);
}

void sicSetFile_Reload(SicSetFile *h)
{
    if (!h)
        return;
    if (h->set)
        fwset_destroy(h->set);
    h->set = nullptr;
    h->has_stamp = 0;
}

static uint32_t read_counter(const SicSetFile *h)
{
    return std::atomic_ref<uint32_t>(*h->version).load();
}

// Whether the file is still the one the cache was taken from: same inode,
// size and modification time, or still missing.
static bool same_file(const SicSetFile *h)
{
    struct stat st;
    if (stat(h->path, &st) != 0)
        return !h->has_stamp;
    return h->has_stamp && st.st_ino == h->ino && st.st_size == h->size &&
           int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == h->mtime_ns;
}

void sic_putkey__keep_stamp(SicSetFile *h, const struct stat &st)
{
    h->has_stamp = 1;
    h->ino = st.st_ino;
    h->size = st.st_size;
    h->mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Reads the file's set; null when the file cannot be opened or holds none.
static fwset *read_file(SicSetFile *h)
{
    int fd = open(h->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        PUTKEY_DEBUG("Error opening file %s: %s", h->path, strerror(errno));
        return nullptr;
    }
    struct stat st;
    FILE *fp = fstat(fd, &st) == 0 ? fdopen(fd, "r") : nullptr;
    if (!fp) {
        PUTKEY_DEBUG("Error opening file %s: %s", h->path, strerror(errno));
        close(fd);
        return nullptr;
    }
    sic_putkey__keep_stamp(h, st);
    sio_setfile(h->path);
    fwset *set = sio_read(fp);
    fclose(fp);
    // The parser's messages quote the text they stopped at, which may be a
    // secret: only their number is told.
    int nerrors = 0;
    for (char **e = sio_errors(); e && *e; ++e)
        ++nerrors;
    if (nerrors > 0)
        PUTKEY_DEBUG("sicSetFile_Get: %d parse errors in %s (last code %d)", nerrors, h->path, sio_errno());
    sio_setfile(nullptr);
    if (set && set->getcount() > 0) {
        // A set predefined elsewhere is shared: the cache takes its own copy.
        fwset *copy = fwobj_rcopy(set);
        fwset_destroy(set);
        set = copy;
    }
    return set;
}

fwset *sicSetFile_Get(SicSetFile *h, int force)
{
    if (!h)
        return nullptr;
    bool moved = h->version && read_counter(h) != h->seen;
    if (h->set && !force && !moved && same_file(h))
        return h->set;
    sicSetFile_Reload(h);
    if (h->version)
        h->seen = read_counter(h);
    fwset *set = read_file(h);
    if (set)
        hv_unpatch_set(set, sic_putkey__secret_names);
    else
        set = fwobj_newlist();
    if (!set) {
        PUTKEY_DEBUG("sicSetFile_Get: out of memory");
        return nullptr;
    }
    fwset_save(set);
    h->set = set;
    return set;
}
