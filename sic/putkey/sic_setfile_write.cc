// Rewriting a put-key file. The new contents go to a new file of a unique
// name in the same directory, created exclusively with mode 0600 and never
// through a link, are flushed to disk, and only then replace the old file;
// the directory is flushed too, so that after a crash the path holds the
// old file or the new one, never an empty or partial one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "base/util/fileutil.h"
#include "base/util/secret_bytes.h"
#include "crypto/rand/fwrand.h"
#include "crypto/util/patch_set.h"
#include "crypto/util/ugly_code.h"
#include "sic/putkey/internal/putkey_internal.h"
#include "sic/putkey/sic_setfile.h"

static sic_putkey_pcode_fn pcode_source;

void sic_putkey__set_pcode_source(sic_putkey_pcode_fn fn)
{
    pcode_source = fn;
}

int sic_putkey__draw_pcode(unsigned char *code, int len)
{
    return pcode_source ? pcode_source(code, len) : fwrand_gen(code, len);
}

// The directory path is in, as the system resolves a relative path. The
// buffer holds the whole path or ".", so the directory always fits.
static std::string dir_of(const std::string &path)
{
    std::vector<char> dir(path.size() + 2);
    return hvDirName(path.c_str(), dir.data(), dir.size());
}

// Sets why (when given) to what was refused and the system's reason.
static void say(std::string *why, const std::string &what, int err)
{
    if (why)
        *why = err != 0 ? what + ": " + strerror(err) : what;
}

// Tries a few random names; another writer's temporary file, or anything
// planted under such a name, makes the exclusive create fail and the next
// name is tried. The descriptor, or -1 with errno set (0 when there was no
// random name).
static int open_temp(const std::string &path, std::string *tmp)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char r[6];
        if (fwrand_gen(r, sizeof r) != 0) {
            errno = 0;
            return -1;
        }
        char suffix[32];
        snprintf(suffix, sizeof suffix, ".tmp.%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4], r[5]);
        *tmp = path + suffix;
        int fd = open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

static int sync_dir(const std::string &path)
{
    int fd = open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = fsync(fd);
    close(fd);
    return rc;
}

int sic_replace_file(const char *path, sic_file_writer write, const void *ctx, struct stat *st,
                     std::string *why)
{
    const std::string target = path;
    std::string tmp;
    int fd = open_temp(target, &tmp);
    if (fd < 0) {
        const int err = errno;
        PUTKEY_DEBUG("Opening %s failed: %s", path, strerror(err));
        say(why, "cannot create a new file in " + dir_of(target), err);
        return SIC_REPLACE_OPEN_FAILED;
    }
    // The stream's buffer holds the file's text on its way out, and a
    // put-key file's text holds its secrets: the buffer is a holder that
    // wipes it, and outlives the stream.
    hvSecret buffer(BUFSIZ);
    // The umask may have narrowed the mode; a secret file is 0600 exactly.
    FILE *fp = fchmod(fd, 0600) == 0 ? fdopen(fd, "w") : nullptr;
    // Set before any output, the buffer is always taken.
    if (fp)
        setvbuf(fp, buffer.chars(), _IOFBF, buffer.size());
    if (!fp) {
        const int err = errno;
        PUTKEY_DEBUG("Opening %s failed: %s", tmp.c_str(), strerror(err));
        say(why, "cannot open the new file " + tmp, err);
        close(fd);
        unlink(tmp.c_str());
        return SIC_REPLACE_OPEN_FAILED;
    }
    // errno is cleared first: a writer that fails without a system call
    // leaves no reason of its own.
    errno = 0;
    struct stat written;
    const char *step = "cannot write the new file ";
    bool ok = write(fp, ctx) && fflush(fp) == 0 && !ferror(fp);
    if (ok && fsync(fd) != 0) {
        step = "cannot flush to disk the new file ";
        ok = false;
    }
    ok = ok && fstat(fd, &written) == 0;
    int saved = errno;
    if (fclose(fp) != 0 && ok) {
        saved = errno;
        ok = false;
    }
    if (!ok) {
        PUTKEY_DEBUG("write %s failed: %s", tmp.c_str(), strerror(saved));
        say(why, step + tmp, saved);
        unlink(tmp.c_str());
        return SIC_REPLACE_WRITE_FAILED;
    }
    if (rename(tmp.c_str(), path) != 0) {
        const int err = errno;
        PUTKEY_DEBUG("write %s failed: rename: %s", path, strerror(err));
        say(why, "cannot rename the new file " + tmp + " to " + target, err);
        unlink(tmp.c_str());
        return SIC_REPLACE_WRITE_FAILED;
    }
    if (sync_dir(target) != 0)
        PUTKEY_DEBUG("cannot flush the directory of %s: %s", path, strerror(errno));
    if (st)
        *st = written;
    return 0;
}

static bool write_set(FILE *fp, const void *set)
{
    return sio_write(fp, static_cast<fwset *>(const_cast<void *>(set))) >= 0;
}

int sic_putkey__write_file(SicSetFile *h, fwset *set, std::string *why)
{
    struct stat st;
    if (sic_replace_file(h->path, write_set, set, &st, why) != 0)
        return -1;
    sic_putkey__keep_stamp(h, st);
    return 0;
}

// Gives a set without a code its own before it is scrambled for the file.
static int ensure_pcode(fwset *set)
{
    unsigned char code[UGLY_CODE_LEN];
    if (fwobj_getbinary(set, "pcode", code, sizeof code) == UGLY_CODE_LEN)
        return 0;
    if (sic_putkey__draw_pcode(code, sizeof code) != 0) {
        PUTKEY_DEBUG("sic_write_kobj: no random code for the file");
        return -1;
    }
    fwobj_putbinary(set, "pcode", code, sizeof code);
    return 0;
}

// The reason a write failed, "nothing written to <file>: <why>": into why
// for a caller that tells it, else on an error line (a file refused as it
// is) or a debug line.
static void tell_failure(SicSetFile *h, const std::string &reason, bool refused, std::string *why)
{
    const std::string line = "nothing written to " + std::string(h->path) + ": " + reason;
    if (why) {
        PUTKEY_DEBUG("sic_write_kobj: %s", line.c_str());
        *why = line;
    } else if (refused) {
        TD_ERROR_LINE(0, "sic_write_kobj: %s", line.c_str());
    } else {
        PUTKEY_DEBUG("sic_write_kobj: %s", line.c_str());
    }
}

int sic_write_kobj(SicSetFile *h, const char *name, fwset *record, std::string *why)
{
    std::string refused;
    fwset *set = h && name ? sic_putkey__load_for_write(h, &refused) : nullptr;
    if (!set || !refused.empty()) {
        // The whole file is rewritten from what was read: over a file that
        // was refused or does not parse, that would keep only this record
        // and lose every other peer's.
        if (set)
            tell_failure(h, refused, true, why);
        else if (h && name)
            tell_failure(h, "out of memory", false, why);
        else
            PUTKEY_DEBUG("sic_write_kobj: no file or no record name");
        if (record)
            fwobj_destroy(record);
        return -1;
    }
    if (record) {
        fwobj_putobj(set, name, record);
        sic_putkey__mark_secrets(set);
    } else {
        fwobj_remove(set, name);
    }
    // The set just changed is the one written: reading the file again here
    // would lose this change whenever another process wrote in between.
    std::string failed;
    fwset *copy = nullptr;
    if (ensure_pcode(set) != 0)
        failed = "no random code to scramble its secrets with";
    else if (!(copy = hv_patch_set(set, sic_putkey__secret_names)))
        failed = "out of memory";
    if (copy)
        sic_putkey__mark_secrets(copy);
    int rc = copy ? sic_putkey__write_file(h, copy, &failed) : -1;
    if (copy)
        fwset_destroy(copy);
    if (rc != 0) {
        tell_failure(h, failed, false, why);
        // No process may keep a record that is in no file.
        sicSetFile_Reload(h);
        return -1;
    }
    if (h->version)
        h->seen = std::atomic_ref<uint32_t>(*h->version).fetch_add(1) + 1;
    if (h->changed)
        h->changed(h->user, name);
    return 0;
}
