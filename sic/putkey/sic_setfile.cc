// The put-key handle: its version counter, and loading the file into the
// cache.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "base/util/regular_file.h"
#include "base/util/secret_bytes.h"
#include "crypto/util/patch_set.h"
#include "runtime/mem/shmem.h"
#include "sic/putkey/internal/putkey_internal.h"
#include "sic/putkey/sic_setfile.h"

// Room of a shared-memory name, without its NUL.
static const size_t max_counter_name = 1023;

// The counter's name is the path with each run of "/" or "\" turned into one
// "_", so that every process naming the same path finds the same counter.
static std::string counter_name(const char *path)
{
    std::string name;
    bool in_run = false;
    for (const char *p = path; *p; ++p) {
        bool sep = *p == '/' || *p == '\\';
        if (!sep)
            name += *p;
        else if (!in_run)
            name += '_';
        in_run = sep;
    }
    return name;
}

static void init_version_mem(SicSetFile *h)
{
    std::string name = counter_name(h->path);
    void *mem = nullptr;
    if (name.size() <= max_counter_name)
        mem = IpcShmAlloc(&h->shm, name.c_str(), sizeof(uint32_t), IPC_MODE_WRITE);
    if (!mem) {
        h->shm = nullptr;
        PUTKEY_DEBUG("init_version_mem: could not initialize version mem.");
        return;
    }
    h->version = static_cast<uint32_t *>(mem);
    if (IpcShmOwner(h->shm))
        std::atomic_ref<uint32_t>(*h->version).store(1);
}

SicSetFile *sicSetFile_Init(const char *path)
{
    if (!path) {
        PUTKEY_DEBUG("sicSetFile_Init: no path");
        return nullptr;
    }
    auto *h = static_cast<SicSetFile *>(calloc(1, sizeof(SicSetFile)));
    if (!h || !(h->path = strdup(path))) {
        PUTKEY_DEBUG("sicSetFile_Init: out of memory");
        free(h);
        return nullptr;
    }
    init_version_mem(h);
    return h;
}

void sicSetFile_Free(SicSetFile *h)
{
    if (!h)
        return;
    IpcShmFree(h->shm);
    sicSetFile_Reload(h);
    free(h->path);
    free(h);
}

void sicSetFile_Reload(SicSetFile *h)
{
    if (!h)
        return;
    if (h->set)
        fwset_destroy(h->set);
    h->set = nullptr;
    h->has_stamp = 0;
}

static uint32_t read_counter(const SicSetFile *h)
{
    return std::atomic_ref<uint32_t>(*h->version).load();
}

static SicFileStamp stamp_of(const struct stat &st)
{
    return {st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

static bool same_stamp(const SicFileStamp &a, const SicFileStamp &b)
{
    return a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

// Whether the file is still the one the cache was taken from: same inode,
// size and modification time, or still missing.
static bool same_file(const SicSetFile *h)
{
    struct stat st;
    if (stat(h->path, &st) != 0)
        return !h->has_stamp;
    return h->has_stamp && same_stamp(stamp_of(st), h->stamp);
}

void sic_putkey__keep_stamp(SicSetFile *h, const struct stat &st)
{
    h->has_stamp = 1;
    h->stamp = stamp_of(st);
}

// What is wrong with the file, told without debugging the first time for
// this file (st, or the name's own when st holds nothing), and only as a
// debug line when a forced or repeated read meets the same file again.
static void tell(SicSetFile *h, struct stat st, const std::string &line)
{
    if (st.st_mode == 0 && stat(h->path, &st) != 0)
        st = {};
    const SicFileStamp now = stamp_of(st);
    if (h->has_told && same_stamp(h->told, now)) {
        PUTKEY_DEBUG("%s", line.c_str());
        return;
    }
    h->has_told = 1;
    h->told = now;
    TD_ERROR_LINE(0, "%s", line.c_str());
}

// The parser's first complaint about path, as its line and the parser's own
// text for what went wrong ("line 3: Syntax Error"). The rest of the
// message quotes the text the parser stopped at, which may be a secret
// value: it is left out.
static std::string first_parse_error(const char *path)
{
    char **errors = sio_errors();
    if (!errors || !errors[0])
        return "holds no attribute set";
    const std::string message = errors[0];
    const std::string prefix = "\"" + std::string(path) + "\", line ";
    if (message.compare(0, prefix.size(), prefix) != 0)
        return "parse error";
    const size_t number_end = message.find(':', prefix.size());
    if (number_end == std::string::npos)
        return "parse error";
    const std::string line = "line " + message.substr(prefix.size(), number_end - prefix.size());
    // A message with an error code ends with ": " and the code's text.
    const size_t text_at = message.rfind(": ");
    if (message.compare(number_end, 9, ": ERROR: ") != 0 || text_at == number_end)
        return line + ": parse error";
    std::string text = message.substr(text_at + 2);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return line + ": " + text;
}

// Parses the file's bytes as one attribute set; null with the reason in why
// when they hold none.
static fwset *parse_bytes(const char *path, hvSecret &bytes, std::string &why)
{
    if (bytes.empty()) {
        why = "empty file";
        return nullptr;
    }
    FILE *fp = fmemopen(bytes.data(), bytes.size(), "r");
    if (!fp) {
        why = strerror(errno);
        return nullptr;
    }
    // No stream buffer: the parser's own buffer is the one other copy of
    // the bytes, and it wipes it.
    setvbuf(fp, nullptr, _IONBF, 0);
    sio_setfile(path);
    fwset *set = sio_read(fp);
    fclose(fp);
    if (!set)
        why = first_parse_error(path);
    return set;
}

// Reads the file's set; null when the file cannot be read or holds none. A
// missing file is the ordinary state before the first write; any other
// refusal, and a file that does not parse, is told without debugging, since
// the methods then find no record and name no file. refused (when given)
// receives the reason when the file is there but was refused or does not
// parse, and stays empty for a missing or zero-byte file, which hold no
// record a rewrite could lose; quiet leaves telling it to the caller.
static fwset *read_file(SicSetFile *h, bool quiet, std::string *refused)
{
    hvSecret bytes;
    std::string why;
    struct stat st {};
    const auto told = [&](const std::string &line) {
        if (quiet)
            PUTKEY_DEBUG("%s", line.c_str());
        else
            tell(h, st, line);
    };
    if (hvfile_read_regular(h->path, SIC_PUTKEY_FILE_MAX, 0, bytes, &why, &st) != 0) {
        if (errno == ENOENT) {
            PUTKEY_DEBUG("Error opening file %s: %s", h->path, why.c_str());
            return nullptr;
        }
        told("Error opening file " + std::string(h->path) + ": " + why);
        if (refused)
            *refused = why;
        // A file refused for its type or size (st tells what it is) is not
        // read again until another file takes its name.
        if (st.st_mode != 0)
            sic_putkey__keep_stamp(h, st);
        return nullptr;
    }
    sic_putkey__keep_stamp(h, st);
    fwset *set = parse_bytes(h->path, bytes, why);
    bytes.clear();
    if (!set) {
        told("sicSetFile_Get: " + std::string(h->path) + " does not parse: " + why);
        if (refused && st.st_size > 0)
            *refused = "does not parse: " + why;
    } else if (sio_errors()) {
        // Parsed with complaints: the message may quote a secret, so only
        // their number is told.
        int nerrors = 0;
        for (char **e = sio_errors(); *e; ++e)
            ++nerrors;
        PUTKEY_DEBUG("sicSetFile_Get: %d parse errors in %s (last code %d)", nerrors, h->path, sio_errno());
    }
    sio_setfile(nullptr);
    if (set && set->getcount() > 0) {
        // A set predefined elsewhere is shared: the cache takes its own copy.
        fwset *copy = fwobj_rcopy(set);
        fwset_destroy(set);
        set = copy;
    }
    return set;
}

static fwset *load(SicSetFile *h, int force, bool quiet, std::string *refused)
{
    if (!h)
        return nullptr;
    bool moved = h->version && read_counter(h) != h->seen;
    if (h->set && !force && !moved && same_file(h))
        return h->set;
    sicSetFile_Reload(h);
    if (h->version)
        h->seen = read_counter(h);
    fwset *set = read_file(h, quiet, refused);
    if (set) {
        sic_putkey__mark_secrets(set);
        hv_unpatch_set(set, sic_putkey__secret_names);
        sic_putkey__mark_secrets(set);
    } else {
        set = fwobj_newlist();
    }
    if (!set) {
        PUTKEY_DEBUG("sicSetFile_Get: out of memory");
        return nullptr;
    }
    fwset_save(set);
    h->set = set;
    return set;
}

fwset *sicSetFile_Get(SicSetFile *h, int force)
{
    return load(h, force, false, nullptr);
}

bool sic_putkey__preload(SicSetFile *h)
{
    std::string refused;
    if (!load(h, 1, true, &refused))
        return false;
    if (refused.empty())
        return true;
    sicSetFile_Reload(h);
    return false;
}

fwset *sic_putkey__load_for_write(SicSetFile *h, std::string *refused)
{
    return load(h, 1, true, refused);
}
