#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/registry/internal/reg_file.h"
#include "base/set/sio.h"

// Completes the temporary file on fp; the message names what failed.
static int fill(const char *who, FILE *fp, const char *tmp, int version, fwset *set)
{
    if (!registry__write_header(fp, version)) {
        REG_DEBUG(-1, "%s: Error writing registry header to [%s]", who, tmp);
        return -14;
    }
    if (sio_write(fp, set) != 0) {
        REG_DEBUG(-1, "%s: Error writing registry set to [%s]", who, tmp);
        return -14;
    }
    if (fflush(fp) != 0) {
        REG_DEBUG(-1, "%s: Failed to flush [%s]", who, tmp);
        return -14;
    }
    if (fsync(fileno(fp)) != 0) {
        REG_DEBUG(-1, "%s: Failed to sync [%s]", who, tmp);
        return -14;
    }
    return 0;
}

int registry__write_file(const char *who, const char *path, int mode, int version, fwset *set,
                         int (*publish)(const char *tmp, const char *path))
{
    // A fresh name of our own: a fixed name could be planted beforehand as a
    // link to another file, which the write would then overwrite.
    std::string tmp = std::string(path) + ".tmp.XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        REG_DEBUG(-1, "%s: Error opening tmp registry file [%s] for writing", who, tmp.c_str());
        return -14;
    }
    FILE *fp = fchmod(fd, static_cast<mode_t>(mode)) == 0 ? fdopen(fd, "w") : nullptr;
    if (fp == nullptr) {
        REG_DEBUG(-1, "%s: Error opening tmp registry file [%s] for writing", who, tmp.c_str());
        close(fd);
        unlink(tmp.c_str());
        return -14;
    }
    int rc = fill(who, fp, tmp.c_str(), version, set);
    if (fclose(fp) != 0 && rc == 0) {
        REG_DEBUG(-1, "%s: Failed to close [%s]", who, tmp.c_str());
        rc = -14;
    }
    if (rc == 0 && publish(tmp.c_str(), path) != 0)
        rc = -14;
    if (rc != 0)
        unlink(tmp.c_str());
    return rc;
}
