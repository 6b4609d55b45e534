// What the session cache remembers of the records it read, so that a
// record whose file has not changed since is neither read nor decoded
// again: each connect would otherwise read its peer's record on both ends
// and again before storing it, and decode the peer chain inside each time.
//
// A record file is known by its stamp (device, inode, size, modification
// and change times): the store writes a record as a new file renamed into
// place, so any store, by this process or another, gives a new stamp, and
// a remembered record whose file has another stamp is not used.
#pragma once

#include <sys/types.h>

#include "auth/ssl/ctx/hvxssl_owned.h"
#include "auth/sslca/sslca_session.h"

class FileDB;
class fwKeyHolder;
struct hvxSSLsession;

struct SslcaStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
};

// The stamp of the key's record file; false, with a debug line, when there
// is none.
bool sslca__record_stamp(FileDB *db, const char *key, SslcaStamp *out);

// The id field remembered for the key's record at stamp, into id
// (SSLCA_SESSION_ID_FIELD bytes); false when none is remembered for it.
bool sslca__memo_id(const char *key, const SslcaStamp &stamp, unsigned char *id);
// A record of its own, made from the one remembered for the key at stamp
// when it was decoded with key_holder; null otherwise.
hvxSSL_Owned<hvxSSLsession> sslca__memo_record(const char *key, const SslcaStamp &stamp,
                                               fwKeyHolder *key_holder);
// Remembers the id field of the key's record read at stamp and, when
// record is not null, a copy of the record decoded from it with key_holder.
void sslca__memo_keep(const char *key, const SslcaStamp &stamp, const unsigned char *id,
                      const hvxSSLsession *record, fwKeyHolder *key_holder);
// Forgets the key's record, or every record for a null key.
void sslca__memo_forget(const char *key);
// How many record files were read; for tests.
long sslca__memo_reads();
void sslca__memo_count_read();

// Reads the stored records of the scheme (at most
// SSLCA_SESSIONS_READ_AHEAD of them) as a connection would, so that they
// are remembered when the definitions are set up: the first connection to
// each of those peers then resumes without reading and decoding its record
// inside the handshake. Records that do not read back are left for the
// connection to refuse, as before.
enum : unsigned { SSLCA_SESSIONS_READ_AHEAD = 32 };
void sslca__read_sessions_ahead(int scheme, fwKeyHolder *key_holder);
