/*
 * Maps files into memory with mmap and keeps each mapping's descriptor, size, address and lock
 * state in an IpcMapHandle. IpcMapFile and IpcMapFileEx open the path and hand the descriptor to
 * ipc_map__fd. That function tries a non-blocking exclusive flock to decide ownership, maps
 * through map_region, and releases whatever it took when the mapping or the handle allocation
 * fails. IpcReMapFile drops the old mapping and maps again through the same descriptor, so the
 * lock and the owner flag carry over. IpcUnMapFile undoes all of it.
 */
#include "runtime/mem/ipc_map.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/mem/internal/ipc_map_fd.h"
#include "runtime/os/internal/owned_file.h"
#include "runtime/os/internal/rt_debug.h"
#include "runtime/os/os_sysinfo.h"

// Modes 1 and 3 both map read-only; only 2 adds write access.
static bool mode_valid(int mode)
{
    return mode == IPC_MODE_READ || mode == IPC_MODE_WRITE || mode == IPC_MODE_READ_ONLY;
}

static void *map_region(int fd, bool shared, size_t size, int mode, off_t offset, void *address,
                        size_t *mapped)
{
    // Size 0 means the whole file as it is now. An empty file still yields 0, which mmap refuses,
    // so the call fails.
    if (size == 0) {
        struct stat st;
        if (fstat(fd, &st) != 0)
            return nullptr;
        size = static_cast<size_t>(st.st_size);
    }
    int prot = mode == IPC_MODE_WRITE ? PROT_READ | PROT_WRITE : PROT_READ;
    // A fixed address never replaces a mapping that is already there.
    int flags = (shared ? MAP_SHARED : MAP_PRIVATE) | (address != nullptr ? MAP_FIXED_NOREPLACE : 0);
    void *addr = mmap(address, size, prot, flags, fd, offset);
    if (addr == MAP_FAILED)
        return nullptr;
    // If the mapping lands anywhere but the requested address, it is released and the call fails,
    // so a caller that asks for an address gets exactly that address or nothing.
    if (address != nullptr && addr != address) {
        munmap(addr, size);
        return nullptr;
    }
    *mapped = size;
    return addr;
}

void *ipc_map__fd(IpcMapHandle **out, int fd, const char *name, size_t size, int mode, off_t offset,
                  void *address)
{
    if (out == nullptr || !mode_valid(mode)) {
        close(fd);
        return nullptr;
    }
    // The exclusive lock belongs to this open file: the first mapping of the
    // file holds it until it unmaps, whether or not it can write.
    bool owner = flock(fd, LOCK_EX | LOCK_NB) == 0;
    size_t mapped = 0;
    // A name makes the mapping shared. Without one it is private (copy-on-write), and is_private
    // records that.
    void *addr = map_region(fd, name != nullptr, size, mode, offset, address, &mapped);
    // The handle is allocated only after the mapping exists, so one failure path covers both a
    // failed mmap and a failed malloc.
    IpcMapHandle *h = addr != nullptr ? static_cast<IpcMapHandle *>(malloc(sizeof(IpcMapHandle))) : nullptr;
    // Unwinds in reverse order: unmap, then unlock (only if the lock was taken), then close.
    if (h == nullptr) {
        if (addr != nullptr)
            munmap(addr, mapped);
        if (owner)
            flock(fd, LOCK_UN);
        close(fd);
        return nullptr;
    }
    h->fd = fd;
    h->size = mapped;
    h->is_private = name == nullptr ? 1 : 0;
    h->owner = owner ? 1 : 0;
    h->addr = addr;
    *out = h;
    return addr;
}

void *IpcMapFileEx(IpcMapHandle **out, const char *name, const char *path, size_t size, int mode,
                   off_t offset, void *address)
{
    // Arguments are checked before the open, so bad arguments never create a file.
    if (out == nullptr || path == nullptr || !mode_valid(mode))
        return nullptr;
    int fd = hv__open_owned_file(path, (mode == IPC_MODE_WRITE ? O_RDWR : O_RDONLY) | O_CREAT, 0660);
    if (fd < 0)
        return nullptr;
    return ipc_map__fd(out, fd, name, size, mode, offset, address);
}

void *IpcMapFile(IpcMapHandle **out, const char *name, const char *path, size_t size, int mode)
{
    return IpcMapFileEx(out, name, path, size, mode, 0, nullptr);
}

void *IpcReMapFile(IpcMapHandle *handle, const char *name, size_t size, int mode, off_t offset, void *address)
{
    // The old mapping is released before the new one is attempted. If the mode is invalid or mmap
    // fails, the handle keeps its descriptor and lock but has addr null, and it must still go to
    // IpcUnMapFile.
    if (handle == nullptr)
        return nullptr;
    if (handle->addr != nullptr) {
        munmap(handle->addr, handle->size);
        handle->addr = nullptr;
    }
    if (!mode_valid(mode))
        return nullptr;
    size_t mapped = 0;
    void *addr = map_region(handle->fd, name != nullptr, size, mode, offset, address, &mapped);
    if (addr == nullptr) {
        RT_DEBUG(-1, "IpcReMapFile: mmap failed for %s (handle=%p)", name != nullptr ? name : "<nil>",
                 static_cast<void *>(handle));
        return nullptr;
    }
    // Size is updated to the new length so a later unmap releases the right span.
    handle->addr = addr;
    handle->size = mapped;
    RT_DEBUG(0, "IpcReMapFile: created new mapping %s at address %p offset=%d size=%d (handle=%p)",
             name != nullptr ? name : "<nil>", addr, static_cast<int>(offset), static_cast<int>(mapped),
             static_cast<void *>(handle));
    return addr;
}

void IpcUnMapFile(IpcMapHandle *handle)
{
    if (handle == nullptr)
        return;
    RT_DEBUG(0, "IpcUnMapFile: unmapping file (handle=%p)", static_cast<void *>(handle));
    if (handle->addr != nullptr)
        munmap(handle->addr, handle->size);
    // The lock is released before close, and only by the handle that took it.
    if (handle->owner)
        flock(handle->fd, LOCK_UN);
    close(handle->fd);
    free(handle);
}

// 1 when this handle took the exclusive lock; 0 otherwise or for null.
int IpcMapFileCreated(const IpcMapHandle *handle)
{
    return handle != nullptr ? handle->owner : 0;
}

// The granularity is the system page size.
int IpcMapGetGranularity(int *size)
{
    return HvGetPageSize(size);
}
