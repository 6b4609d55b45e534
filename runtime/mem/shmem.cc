/*
 * Builds named shared memory regions on files. The name becomes a backing path; the file is opened
 * once, given permissions and owner, grown with zeros, then handed to ipc_map__fd, which maps it
 * shared and decides ownership by flock. The mapping handle and a copy of the path make up the
 * IpcShmHandle. IpcShmFree removes the file only when this handle held the lock, so a later opener
 * never deletes a region the first one still uses.
 */
#include "runtime/mem/shmem.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/mem/internal/ipc_map_fd.h"
#include "runtime/os/internal/owned_file.h"
#include "runtime/os/os_hvdir.h"

static const char kShmPrefix[] = "HVX_shmem_";

// Absolute names are used as they are. Other names are turned into "dir/HVX_shmem_name", with the
// directory and the prefixed name each cut to 1023 characters.
static bool backing_path(const char *name, std::string *path)
{
    if (name[0] == '/') {
        *path = name;
        return true;
    }
    const char *dir = _get_hv_temp_dir();
    if (dir == nullptr)
        return false;
    std::string file = std::string(kShmPrefix) + name;
    *path = std::string(dir).substr(0, 1023) + "/" + file.substr(0, 1023);
    return true;
}

// Short writes continue with the remainder and EINTR retries. A zero-byte write or any other error
// fails.
static bool write_zeros(int fd, size_t count)
{
    static const char zeros[1024] = {};
    while (count > 0) {
        ssize_t n = write(fd, zeros, count < sizeof(zeros) ? count : sizeof(zeros));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Grows the file by whole blocks of 1024 zero bytes until it holds size.
static bool grow_to(int fd, size_t size)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    size_t have = static_cast<size_t>(st.st_size);
    if (have >= size)
        return true;
    if (lseek(fd, 0, SEEK_END) < 0)
        return false;
    // Rounds up to whole blocks. Example: an empty file and size 5000 give (5000 + 1023) / 1024 =
    // 5 blocks, 5120 bytes, so the file may end up larger than the mapping.
    size_t blocks = (size - have + 1023) / 1024;
    return write_zeros(fd, blocks * 1024);
}

void *IpcShmAllocExOwnedBy(IpcShmHandle **out, const char *name, size_t size, int mode, const char *owner)
{
    if (out == nullptr || name == nullptr)
        return nullptr;
    if (mode != IPC_MODE_READ && mode != IPC_MODE_WRITE && mode != IPC_MODE_READ_ONLY)
        return nullptr;
    std::string path;
    if (!backing_path(name, &path))
        return nullptr;
    // Any lookup failure, including a reply too large for the 4096-byte buffer, leaves user and
    // group 0.
    uid_t uid = 0;
    gid_t gid = 0;
    struct passwd pw;
    struct passwd *found = nullptr;
    char buf[4096];
    if (getpwnam_r(owner != nullptr ? owner : "root", &pw, buf, sizeof(buf), &found) == 0 &&
        found != nullptr) {
        uid = found->pw_uid;
        gid = found->pw_gid;
    }
    mode_t perms = mode == IPC_MODE_WRITE ? 0660 : 0440;
    // The file is opened once, never through a link, and handed over, grown
    // and mapped through that one descriptor.
    int fd = hv__open_owned_file(path.c_str(), O_RDWR | O_CREAT, perms, uid);
    if (fd < 0)
        return nullptr;
    // Permissions and owner are set through the descriptor, so the creator's
    // umask does not narrow them; a process that may not change them (the
    // file is not its own) leaves them as they are.
    if ((fchmod(fd, perms) != 0 && errno != EPERM) || (fchown(fd, uid, gid) != 0 && errno != EPERM)) {
        close(fd);
        return nullptr;
    }
    if (!grow_to(fd, size)) {
        close(fd);
        return nullptr;
    }
    // The base name goes in as the name; being non-null, it makes ipc_map__fd map the file shared.
    const char *file_name = strrchr(path.c_str(), '/');
    IpcMapHandle *map = nullptr;
    void *addr =
        ipc_map__fd(&map, fd, file_name != nullptr ? file_name + 1 : path.c_str(), size, mode, 0, nullptr);
    // ipc_map__fd has already closed the descriptor on failure.
    if (addr == nullptr)
        return nullptr;
    IpcShmHandle *h = static_cast<IpcShmHandle *>(malloc(sizeof(IpcShmHandle)));
    char *copy = strdup(path.c_str());
    if (h == nullptr || copy == nullptr) {
        free(h);
        free(copy);
        // IpcUnMapFile unmaps, unlocks if owner and closes the descriptor.
        IpcUnMapFile(map);
        return nullptr;
    }
    h->map = map;
    h->path = copy;
    *out = h;
    return addr;
}

// The last argument is ignored and the owner is always root.
void *IpcShmAllocEx(IpcShmHandle **out, const char *name, size_t size, int mode, void *)
{
    return IpcShmAllocExOwnedBy(out, name, size, mode, "root");
}

void *IpcShmAlloc(IpcShmHandle **out, const char *name, size_t size, int mode)
{
    return IpcShmAllocEx(out, name, size, mode, nullptr);
}

void IpcShmFree(IpcShmHandle *handle)
{
    if (handle == nullptr)
        return;
    // Read before unmapping, since IpcUnMapFile frees the map handle.
    int owner = IpcMapFileCreated(handle->map);
    IpcUnMapFile(handle->map);
    if (owner)
        unlink(handle->path);
    free(handle->path);
    free(handle);
}

int IpcShmOwner(const IpcShmHandle *handle)
{
    return handle != nullptr ? IpcMapFileCreated(handle->map) : 0;
}

int IpcShmExist(const IpcShmHandle *handle)
{
    struct stat st;
    // lstat checks the path itself without following a link, so any file now at that path counts.
    return handle != nullptr && lstat(handle->path, &st) == 0 ? 1 : 0;
}
