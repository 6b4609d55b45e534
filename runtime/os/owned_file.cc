/*
 * Opens files only when they are regular and owned by the effective user or a given second user,
 * judging the descriptor itself after the open. Replaces files by writing a temporary copy beside
 * them and renaming it over the original.
 */
#include "runtime/os/internal/owned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

int hv__open_owned_file(const char *path, int flags, mode_t mode, uid_t also_uid)
{
    // O_NONBLOCK keeps a planted FIFO from blocking the open; the flag is
    // dropped again once the file is known to be a regular one.
    int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // errno is saved around close so that the caller sees the fstat failure.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // The checks use fstat on the open descriptor, so they judge the file that was actually
    // opened. O_NOFOLLOW has already refused a final symbolic link.
    if (!S_ISREG(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != also_uid)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    // Clearing O_NONBLOCK gives the caller ordinary blocking reads and writes.
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

static bool write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

int hv__replace_file(const char *path, const std::string &bytes, mode_t mode)
{
    // The temporary name sits in the same directory, so rename stays on one file system and swaps
    // the name in a single step.
    std::string tmpl = std::string(path) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    // mkostemp creates the file with mode 0600, so fchmod applies the wanted mode. fsync puts the
    // data on disk before the name can point to it.
    if (!write_all(fd, bytes.data(), bytes.size()) || fchmod(fd, mode) != 0 || fsync(fd) != 0) {
        int saved = errno;
        close(fd);
        unlink(name.data());
        errno = saved;
        return -1;
    }
    // On any failure, the temporary file is removed and errno keeps the error of the call that
    // failed.
    if (close(fd) != 0 || rename(name.data(), path) != 0) {
        int saved = errno;
        unlink(name.data());
        errno = saved;
        return -1;
    }
    return 0;
}
