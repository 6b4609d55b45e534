// Put-key files: one attribute-set file per shared-secret method, holding a
// record per peer (a password, a key, a hash) and the own record "MINE__".
// The handle loads the file on first use, keeps the parsed set, notices when
// another process of the machine rewrote the file, and rewrites it whole
// through a new file that replaces the old one.
//
// The members "password", "key" and "value" below the top level are kept
// scrambled in the file (keyed by its "pcode") and plain in memory, as
// secure texts that are wiped when the last set holding them lets them go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FwPeer;
struct fwset;
struct IpcShmHandle;
class hvDhKey;
class hvSecret;

// Name of the own record.
#define SIC_MY_RECORD "MINE__"
// The largest put-key file read. A record takes a few hundred bytes and the
// own record with its key set a few kilobytes: 4 MiB holds thousands of
// peers, far more than a real file has.
constexpr size_t SIC_PUTKEY_FILE_MAX = size_t(4) << 20;
// Longest password sic_get_password returns, without its NUL.
constexpr int SIC_PASSWORD_MAX = 19;

// Called after a successful write with (user data, record name).
using sicSetFile_changed_fn = void (*)(void *user, const char *name);
// Makes a new own record (owned by the caller); null when it cannot.
using sicSetFile_mine_fn = fwset *(*)(void *user);

// What a file is: its inode, size and modification time.
struct SicFileStamp {
    uint64_t ino;
    int64_t size;
    int64_t mtime_ns;
};

struct SicSetFile {
    char *path;
    fwset *set;        // the unscrambled contents, or null until loaded
    IpcShmHandle *shm; // the version counter's shared memory, or null
    uint32_t *version; // the shared counter, or null when there is none
    uint32_t seen;     // the counter's value when the cache was taken
    sicSetFile_changed_fn changed;
    sicSetFile_mine_fn make_mine;
    void *user;
    // What the file was when the cache was taken: a counter whose owner has
    // gone starts again at 1, so a moved counter alone does not prove the
    // file is unchanged.
    int has_stamp;
    SicFileStamp stamp;
    // The file last refused or found not to parse, told once until another
    // file takes the name or the file changes.
    int has_told;
    SicFileStamp told;
};

// A new handle on path, without a cache, with the machine-wide version
// counter of that path attached when it can be made. Null for no path.
SicSetFile *sicSetFile_Init(const char *path);
void sicSetFile_Free(SicSetFile *h);
// Drops the cache; the next access reads the file.
void sicSetFile_Reload(SicSetFile *h);
// The current set, owned by the handle (force: read the file again). A
// missing or unreadable file gives an empty set. Null for no handle.
fwset *sicSetFile_Get(SicSetFile *h, int force);
// Reads the file into the cache ahead of its first use, telling nothing: a
// file that cannot be read or does not parse is left uncached, for the
// first sicSetFile_Get to read and report. Whether the cache now holds it.
bool sic_putkey__preload(SicSetFile *h);

// The record of that name, owned by the handle, or null.
fwset *sic_get_kobj(SicSetFile *h, const char *name);
// The record's "hash" text, or null.
const char *sic_get_kobj_hash(SicSetFile *h, const char *name);
// 1 when the record and the own record both have a "hash" and the two are
// equal, else 0.
int authkey_is_updated(SicSetFile *h, const char *name);
// The record's "password" (the own record's when there is no such record),
// at most 19 characters, in one locked buffer that the next call wipes and
// overwrites; null when there is none.
const char *sic_get_password(SicSetFile *h, const char *name);
// The same password into the caller's holder, which wipes it when it goes:
// its characters, then a NUL. 0, or -1 with out empty when there is none.
// The library's own callers take it this way, so that no password stays in
// the shared buffer.
int sic_putkey__password_into(SicSetFile *h, const char *name, hvSecret &out);
// Copies at most size bytes of the record's "key" into buf; the count, or -1
// when there is no record or no key.
int sic_get_authkey(SicSetFile *h, const char *name, unsigned char *buf, int size);
int sic_has_authkey(SicSetFile *h, const char *name);
// Replaces the record of that name with record (the handle takes it), or
// removes it for a null record, and rewrites the file; 0 or -1. The file is
// read first; one that is there but was refused (not a regular file, over
// the size cap, unreadable) or does not parse is left as it is, since a
// rewrite would hold only what was read. A failure names the file and the
// reason, the system's where there is one: in why, for a caller that tells
// it itself, else on an error line for a refused file and a debug line for
// a failed rewrite. After a failed rewrite the cache is dropped, so that the
// next access reads the file as it is.
int sic_write_kobj(SicSetFile *h, const char *name, fwset *record, std::string *why = nullptr);
// The own key set (the unnamed member of the own record), made with the
// own-record creator and written first when missing; null when there is no
// creator or the write fails.
fwset *sic_get_my_authkey(SicSetFile *h);
hvDhKey *sic_get_my_DhKey(SicSetFile *h);
// Stores a record holding only this password under name, or, without a
// name, a new own record from the creator with this password; 0 or -1 (a
// file sic_write_kobj refuses included), with the reason in why as
// sic_write_kobj gives it.
int sic_fwa1_set_password(SicSetFile *h, const char *password, const char *name, std::string *why = nullptr);
// The name of the peer's record: its stored name, else the first of its
// IPv4 addresses in dotted text that has a record, which is then stored in
// the peer; null when none has one.
const char *sic_fwa1_peername(SicSetFile *h, FwPeer *peer);
