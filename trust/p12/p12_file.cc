// Key files on disk: reading one whole, and replacing its password.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/util/fileutil.h"
#include "base/util/regular_file.h"
#include "base/util/secret_bytes.h"
#include "trust/p12/fwPKCS12.h"
#include "trust/p12/internal/p12_asn.h"
#include "trust/p12/internal/p12_contents.h"

namespace {

const char kInternal[] = "Internal problem";

// Writes buf to a new file at path: created, never opened through a link
// or over an existing file, readable by the owner alone, and synced. 0, -1
// when it cannot be created, -2 when writing fails (the file then exists).
int write_new_file(const std::string &path, const hvBinBuf &buf)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const unsigned char *p = buf.Data();
    size_t left = buf.Len();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return -2;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Synced before the rename, so a crash leaves the old file or the whole
    // new one, never a short one under the key file's name.
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok ? 0 : -2;
}

// Syncs the directory of path so the rename itself survives a crash.
void sync_dir_of(const char *path)
{
    char dir[4096];
    if (!hvDirName(path, dir, sizeof dir))
        return;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

int DecodeBufFromFile(FILE *file, hvBinBuf &buf)
{
    static const char who[] = "DecodeBufFromFile";
    if (!file || fseek(file, 0, SEEK_END) != 0) {
        P12_DEBUG("%s: cannot seek", who);
        return -1;
    }
    long size = ftell(file);
    if (size <= 0 || fseek(file, 0, SEEK_SET) != 0) {
        P12_DEBUG("%s: failed to rewind file", who);
        return -1;
    }
    if (static_cast<unsigned long>(size) > PKCS12_MAX_FILE_BYTES) {
        P12_DEBUG("%s: file of %ld bytes is too large", who, size);
        return -1;
    }
    buf.Set(static_cast<uint32_t>(size));
    if (fread(buf.Data(), 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
        P12_DEBUG("%s: short read", who);
        buf.Clear();
        return -1;
    }
    return 0;
}

int ReplacePassword_2PKCS12_file(const char *, const char *, const char *)
{
    P12_DEBUG("ReplacePassword_2PKCS12_file: Do not use this function, use "
              "ReplacePassword_2PKCS12_file_with_passwd_check instead");
    return -1;
}

int ReplacePassword_2PKCS12_file_with_passwd_check(const char *path, const char *old_password,
                                                   const char *new_password, fwString &text)
{
    static const char who[] = "ReplacePassword_2PKCS12_file_with_passwd_check";
    text = "";
    if (!path) {
        text = "No filename received";
        return -1;
    }
    // The old file's bytes are wiped when they go, whatever the outcome.
    hvSecret old_file;
    std::string why;
    if (hvfile_read_regular(path, PKCS12_MAX_FILE_BYTES, 0, old_file, &why) != 0 || old_file.empty()) {
        P12_ERROR("%s: %s %s: %s", who, "Couldn't read from file", path,
                  why.empty() ? "empty file" : why.c_str());
        text = "Couldn't read from file";
        return -1;
    }
    p12__contents contents;
    int read_rc = p12__read(old_file.data(), old_file.size(), old_password, contents, text);
    old_file.clear();
    if (read_rc != 0)
        return -1;
    if (Check_PKCS12_password(new_password, text) != 0)
        return -1;
    hvBinBuf new_file;
    if (p12__write(contents, new_password, PKCS12_ENC_3DES, PKCS12_REPLACE_ITERATIONS, new_file, text) != 0) {
        P12_ERROR("%s: Failed to convert keyholder to PKCS#12 file. File %s remains untouched", who, path);
        return -1;
    }
    std::string temp = std::string(path) + ".tmp";
    int rc = write_new_file(temp, new_file);
    if (rc == -1) {
        // Not ours to remove: it may be another replacement's file, or a
        // link planted to have the key written elsewhere.
        P12_ERROR("%s: Couldn't write PKCS#12 buffer to file %s: %s", who, temp.c_str(), strerror(errno));
        P12_ERROR("%s: Failed to change password of PKCS#12 file %s, file remains untouched", who, path);
        text = "Couldn't write to file";
        return -1;
    }
    if (rc != 0 || !hvFileMove(temp.c_str(), path)) {
        hvFileRemove(temp.c_str());
        P12_ERROR("%s: Failed to change password of PKCS#12 file %s, file remains untouched", who, path);
        text = kInternal;
        return -1;
    }
    sync_dir_of(path);
    P12_DEBUG("%s: Changed password of PKCS#12 file %s successfuly", who, path);
    text = "Your password was replaced successfully";
    return 0;
}
