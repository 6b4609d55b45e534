#include "base/util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/util/secret_bytes.h"
#include "base/util/secure_mem.h"

// Sets errno and the reason, and gives -1.
static int refuse(int error, const std::string &reason, std::string *why)
{
    if (why)
        *why = reason;
    errno = error;
    return -1;
}

// Sizing the destination once to the file's length, and giving up what a
// failed read put there, for each kind of destination.
static void size_to(std::vector<unsigned char> &out, size_t n)
{
    out.resize(n);
}

static void size_to(hvSecret &out, size_t n)
{
    out.reset(n);
}

static void drop(std::vector<unsigned char> &out)
{
    hv_wipe(out.data(), out.size());
    out.clear();
}

static void drop(hvSecret &out)
{
    out.clear();
}

template <typename Out>
static int read_regular(const char *path, size_t max_bytes, int flags, Out &out, std::string *why,
                        struct stat *st)
{
    out.clear();
    if (!path || !*path)
        return refuse(EINVAL, "no file name", why);
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer.
    int open_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (flags & HVFILE_NOFOLLOW)
        open_flags |= O_NOFOLLOW;
    int fd = open(path, open_flags);
    if (fd < 0)
        return refuse(errno, strerror(errno), why);
    struct stat own;
    if (!st)
        st = &own;
    if (fstat(fd, st) != 0) {
        int error = errno;
        close(fd);
        return refuse(error, strerror(error), why);
    }
    if (!S_ISREG(st->st_mode)) {
        close(fd);
        return refuse(S_ISDIR(st->st_mode) ? EISDIR : EINVAL, "not a regular file", why);
    }
    if (static_cast<unsigned long long>(st->st_size) > max_bytes) {
        close(fd);
        return refuse(EFBIG, "larger than " + std::to_string(max_bytes) + " bytes", why);
    }
    // The size is the open file's own: a file renamed over the name meanwhile
    // does not change what is read here.
    size_to(out, static_cast<size_t>(st->st_size));
    size_t done = 0;
    int error = 0;
    while (done < out.size()) {
        ssize_t n = read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done == out.size())
        return 0;
    drop(out);
    if (error != 0)
        return refuse(error, strerror(error), why);
    return refuse(EIO, "changed while it was read", why);
}

int hvfile_read_regular(const char *path, size_t max_bytes, int flags, std::vector<unsigned char> &out,
                        std::string *why, struct stat *st)
{
    return read_regular(path, max_bytes, flags, out, why, st);
}

int hvfile_read_regular(const char *path, size_t max_bytes, int flags, hvSecret &out, std::string *why,
                        struct stat *st)
{
    return read_regular(path, max_bytes, flags, out, why, st);
}

FILE *hvfile_open_regular(const char *path, size_t max_bytes, int flags, std::vector<unsigned char> &bytes,
                          std::string *why, struct stat *st)
{
    if (hvfile_read_regular(path, max_bytes, flags, bytes, why, st) != 0)
        return nullptr;
    // A stream over no bytes still needs a buffer to point at.
    static char nothing[1];
    FILE *fp = bytes.empty() ? fmemopen(nothing, 0, "r") : fmemopen(bytes.data(), bytes.size(), "r");
    if (!fp) {
        int error = errno;
        refuse(error, strerror(error), why);
    }
    return fp;
}
