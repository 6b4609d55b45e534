// The debug dumps of OCSP requests and replies. The name carries text from
// a certificate, so it is reduced to a safe character set before it becomes
// part of a path, and the file is opened so that a link planted in the
// directory cannot redirect the write.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/product/hvfile.h"
#include "trust/revoke/internal/ocsp_revocation_int.h"

namespace {

// Well below any file system's name limit, with room for the prefix.
constexpr size_t kMaxDumpName = 200;

bool safe_char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '=' ||
           c == ',' || c == '.' || c == '_' || c == '-';
}

} // namespace

std::string fwOCSP__dump_name(const char *prefix, const char *text)
{
    std::string name = prefix != nullptr ? prefix : "";
    for (const char *p = text != nullptr ? text : ""; *p != '\0' && name.size() < kMaxDumpName; ++p)
        name += safe_char(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

int fwOCSP__dump(const std::string &name, const unsigned char *bytes, size_t len)
{
    static const char fn[] = "fwOCSP__dump";
    const char *path = fw_filename("tmp", name.c_str());
    if (path == nullptr) {
        OCSP_REV_DEBUG("%s: no path for %s", fn, name.c_str());
        return -1;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        TD_DEBUG_LINE(-1, "%s: cannot open %s", fn, path);
        return -1;
    }
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, bytes + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            TD_DEBUG_LINE(-1, "%s: cannot write %s", fn, path);
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return 0;
}
