// The session cache of the sslca methods: TLS sessions kept in a record
// store ("SessionCache" in the product's "database" directory) so that a
// later connection to the same peer under the same scheme can resume.
//
// Key: the scheme as four lower-case hex digits, then the peer's SIC name
// ("0007" + name for scheme 7). Value: the TLS session id in 32 bytes (its
// bytes first, zero-filled), then the session buffer.
//
// The records hold master secrets: the store's directory is kept at 0700
// and its records are written 0600, and a value too short to hold the id
// field is refused before anything is read from it.
#pragma once

#include <cstddef>
#include <string>

class FileDB;
class fwKeyHolder;
struct _hvxSSL;
struct hvxSSLsession;

enum : int { SSLCA_SESSION_ID_FIELD = 32 };

// The cache key of the scheme and peer into out; 0, or -1 for a negative
// scheme, one above 0xffff, a missing name or a key that does not fit.
int sslca_session_key(int scheme, const char *peer, char *out, size_t size);
// The session record of a cached value (one reference for the caller), or
// null: a value under 32 bytes is refused, the rest must be a session buffer
// that reads back with the key holder.
hvxSSLsession *sslca_session_from_value(const unsigned char *value, int len, fwKeyHolder *key_holder);

// The process's store, opened on first use and kept until the process
// ends; null when it cannot be opened.
FileDB *sslca_get_session_db();
// Whether the store's directory, "database" in the product directory, takes
// the store: 0, or -1 with the directory in dir and why in why ("missing",
// "not a directory", "not writable by this user" or the system's text).
// Nothing is opened or made, so a process may ask before it forks.
int sslca_session_dir_check(std::string *dir, std::string *why);
// Closes the store so that the next use opens it again at the product
// directory of that time; for tests that move the product directory.
void sslca__session_db_close();

// The cached session of the scheme and peer: 1 with *out (one reference),
// else -1. A null directory switches the cache off.
int sslca_read_session(int scheme, const char *peer, hvxSSLsession **out, const char *dir,
                       fwKeyHolder *key_holder);
// Stores the record's session for the scheme and peer, unless the stored
// value holds the same session id already; 0, else -1. A null directory
// switches the cache off.
int sslca_write_session(int scheme, const char *peer, hvxSSLsession *record, const char *dir,
                        fwKeyHolder *key_holder);
// The server's lookup of an offered session id (the params' session
// callback): the first cached value, in key order, whose id field begins
// with the id, read as a record into *out (an hvxSSLsession **). 0, else
// -1; needs the connection's params with the method's definitions in their
// application-data slot 1.
int sslca_read_session_byId(_hvxSSL *conn, const unsigned char *id, int id_len, void *out, void *key_holder);
