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

#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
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

// Tries a few random names; another writer's temporary file, or anything
// planted under such a name, makes the exclusive create fail and the next
// name is tried.
static int open_temp(const std::string &path, std::string *tmp)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char r[6];
        if (fwrand_gen(r, sizeof r) != 0)
            return -1;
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
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = fsync(fd);
    close(fd);
    return rc;
}

int sic_replace_file(const char *path, sic_file_writer write, const void *ctx, struct stat *st)
{
    const std::string target = path;
    std::string tmp;
    int fd = open_temp(target, &tmp);
    if (fd < 0) {
        PUTKEY_DEBUG("Opening %s failed: %s", path, strerror(errno));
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
        PUTKEY_DEBUG("Opening %s failed: %s", tmp.c_str(), strerror(errno));
        close(fd);
        unlink(tmp.c_str());
        return SIC_REPLACE_OPEN_FAILED;
    }
    struct stat written;
    bool ok = write(fp, ctx) && fflush(fp) == 0 && !ferror(fp) && fsync(fd) == 0 && fstat(fd, &written) == 0;
    int saved = errno;
    ok = fclose(fp) == 0 && ok;
    if (!ok) {
        PUTKEY_DEBUG("write %s failed: %s", tmp.c_str(), strerror(saved));
        unlink(tmp.c_str());
        return SIC_REPLACE_WRITE_FAILED;
    }
    if (rename(tmp.c_str(), path) != 0) {
        PUTKEY_DEBUG("write %s failed: rename: %s", path, strerror(errno));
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

int sic_putkey__write_file(SicSetFile *h, fwset *set)
{
    struct stat st;
    if (sic_replace_file(h->path, write_set, set, &st) != 0)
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

int sic_write_kobj(SicSetFile *h, const char *name, fwset *record)
{
    std::string refused;
    fwset *set = h && name ? sic_putkey__load_for_write(h, &refused) : nullptr;
    if (!set || !refused.empty()) {
        // The whole file is rewritten from what was read: over a file that
        // was refused or does not parse, that would keep only this record
        // and lose every other peer's.
        if (!set)
            PUTKEY_DEBUG("sic_write_kobj: cannot load the file");
        else
            TD_ERROR_LINE(0, "sic_write_kobj: nothing written to %s: %s", h->path, refused.c_str());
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
    fwset *copy = ensure_pcode(set) == 0 ? hv_patch_set(set, sic_putkey__secret_names) : nullptr;
    if (copy)
        sic_putkey__mark_secrets(copy);
    int rc = copy ? sic_putkey__write_file(h, copy) : -1;
    if (copy)
        fwset_destroy(copy);
    if (rc != 0) {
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
