#include "trust/store/fdb.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/util/regular_file.h"
#include "base/util/secret_bytes.h"
#include "trust/store/internal/fdb_internal.h"

struct fdb_handle {
    std::string path;
};

static std::atomic<mode_t> g_dir_mode{0700};
static std::atomic<int> g_max_record{16 * 1024 * 1024};

void fdb_set_dir_mode(mode_t mode)
{
    g_dir_mode = mode & 07777;
}

mode_t fdb_get_dir_mode()
{
    return g_dir_mode;
}

int fdb_set_max_record(int bytes)
{
    if (bytes < 1)
        return -1;
    g_max_record = bytes;
    return 0;
}

int fdb_get_max_record()
{
    return g_max_record;
}

fdb_handle *fdb_open(const char *name, const char *version)
{
    if (name == nullptr || version == nullptr) {
        FDB_DEBUG(0, "fdb_open: bad args");
        return nullptr;
    }
    fdb_handle *db = new (std::nothrow) fdb_handle;
    if (db == nullptr) {
        FDB_DEBUG(0, "fdb_open: malloc");
        return nullptr;
    }
    db->path = std::string(name) + "_" + version;
    if (mkdir(db->path.c_str(), g_dir_mode) != 0) {
        // An existing directory is the store left by an earlier run; a file
        // of that name is not one.
        struct stat st;
        if (errno != EEXIST || stat(db->path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            FDB_DEBUG(-1, "fdb_open: %s %s", "fdb_create_dir", db->path.c_str());
            delete db;
            return nullptr;
        }
    }
    return db;
}

void fdb_close(fdb_handle *db)
{
    delete db;
}

const char *fdb_path(const fdb_handle *db)
{
    return db == nullptr ? nullptr : db->path.c_str();
}

// The record file of the key. A key is one file name inside the directory:
// a slash would reach into another directory, so it is refused.
static bool record_path(const fdb_handle *db, const char *key, const char *func, std::string &path)
{
    if (db == nullptr || key == nullptr) {
        FDB_DEBUG(0, "%s: bad args", func);
        return false;
    }
    if (strchr(key, '/') != nullptr) {
        FDB_DEBUG(0, "%s: key \"%s\" holds a slash", func, key);
        return false;
    }
    path = db->path + "/rec_" + key;
    return true;
}

// Reads the key's record into out; its length, or -1 with out empty and a
// line that begins with func, the reading call's name.
static int read_record(fdb_handle *db, const char *key, hvSecret &out, const char *func)
{
    out.clear();
    std::string path;
    if (!record_path(db, key, func, path))
        return -1;
    // Never through a link; a FIFO or an oversized file planted under a
    // record's name is refused at once.
    std::string why;
    if (hvfile_read_regular(path.c_str(), static_cast<size_t>(g_max_record.load()), HVFILE_NOFOLLOW, out,
                            &why) != 0) {
        FDB_DEBUG(0, "%s: open(%s): %s", func, path.c_str(), why.c_str());
        return -1;
    }
    return static_cast<int>(out.size());
}

int fdb__read_secret(fdb_handle *db, const char *key, hvSecret &out)
{
    return read_record(db, key, out, "fdb__read_secret");
}

int fdb_read(fdb_handle *db, const char *key, unsigned char **out)
{
    if (out == nullptr) {
        FDB_DEBUG(0, "fdb_read: bad args");
        return -1;
    }
    *out = nullptr;
    // Records of the session cache hold session secrets: the bytes read are
    // wiped on every return, whatever the caller does with its copy.
    hvSecret bytes;
    if (read_record(db, key, bytes, "fdb_read") < 0)
        return -1;
    auto *buf = static_cast<unsigned char *>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (buf == nullptr) {
        FDB_DEBUG(0, "fdb_read: malloc");
        return -1;
    }
    if (!bytes.empty())
        memcpy(buf, bytes.data(), bytes.size());
    *out = buf;
    return static_cast<int>(bytes.size());
}

static bool write_all(int fd, const unsigned char *buf, int len)
{
    while (len > 0) {
        ssize_t n = write(fd, buf, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buf += n;
        len -= static_cast<int>(n);
    }
    return true;
}

int fdb_store(fdb_handle *db, const char *key, const void *buf, int len)
{
    std::string path;
    if (buf == nullptr || len < 1) {
        FDB_DEBUG(0, "fdb_store: bad args");
        return -1;
    }
    if (!record_path(db, key, "fdb_store", path))
        return -1;
    if (len > g_max_record) {
        // fdb_read would refuse it: a record that cannot be read back is
        // not stored.
        FDB_DEBUG(0, "fdb_store: %d bytes, more than %d", len, g_max_record.load());
        return -1;
    }
    // mkostemp makes a name of its own choosing and creates the file with
    // O_EXCL and mode 0600 in one step; the descriptor it opened is the one
    // written, so no other file can be put in its place meanwhile.
    std::string tmp = db->path + "/tmpXXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        FDB_DEBUG(-1, "fdb_store: mkstemp(%s)", tmp.c_str());
        FDB_DEBUG(0, "fdb_store: fdb_open_tmp failed");
        return -1;
    }
    bool ok = write_all(fd, static_cast<const unsigned char *>(buf), len);
    if (!ok)
        FDB_DEBUG(-1, "fdb_store: write(buf_len=%d)", len);
    if (close(fd) != 0) {
        FDB_DEBUG(-1, "fdb_store: close");
        ok = false;
    }
    if (!ok) {
        FDB_DEBUG(0, "fdb_store: fail while storing data in temp file %s", tmp.c_str());
    } else if (rename(tmp.c_str(), path.c_str()) != 0) {
        FDB_DEBUG(-1, "fdb_store: rename(%s,%s)", tmp.c_str(), path.c_str());
        ok = false;
    }
    if (!ok)
        unlink(tmp.c_str());
    return ok ? 0 : -1;
}

int fdb_remove(fdb_handle *db, const char *key)
{
    std::string path;
    if (!record_path(db, key, "fdb_remove", path))
        return -1;
    if (unlink(path.c_str()) != 0) {
        FDB_DEBUG(-1, "fdb_remove: unlink(%s)", path.c_str());
        return -1;
    }
    return 0;
}

int fdb_destroy(fdb_handle *db)
{
    if (db == nullptr) {
        FDB_DEBUG(0, "fdb_destroy: bad args");
        return -1;
    }
    fdb_iter_handle *iter = fdb_iter(db);
    if (iter != nullptr) {
        while (const char *key = fdb_iter_next(iter))
            fdb_remove(db, key);
        fdb_iter_destroy(iter);
    }
    if (rmdir(db->path.c_str()) != 0) {
        FDB_DEBUG(-1, "fdb_destroy: rmdir(%s)", db->path.c_str());
        return -1;
    }
    return 0;
}
