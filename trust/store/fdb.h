// A small persistent key-to-bytes store: one directory of files, one file
// per record ("rec_" followed by the key) holding exactly the record's bytes.
// A record is replaced whole: the new bytes go to a fresh temporary file
// that is then renamed over the old record, so a reader sees either the old
// or the new content, never part of one.
//
// Results: a length or 0 on success, -1 (or null) on failure, for a null
// store or key too; every failure writes one debug line under the topic
// "fdb".
#pragma once

#include <sys/types.h>

class hvSecret;
struct fdb_handle;
struct fdb_iter_handle;

// Settings, process-wide, meant to be set before stores are used.
// The mode of the directories fdb_open makes (before the umask); 0700 by
// default, since the session cache keeps secrets in its records.
void fdb_set_dir_mode(mode_t mode);
mode_t fdb_get_dir_mode();
// The largest record, in bytes, that fdb_read reads and fdb_store writes;
// 16 MiB by default. 0, or -1 for a value below 1.
int fdb_set_max_record(int bytes);
int fdb_get_max_record();

// Opens the store in the directory "<name>_<version>", making the directory
// when it does not exist; null when it cannot be made or is no directory.
fdb_handle *fdb_open(const char *name, const char *version);
void fdb_close(fdb_handle *db);
// The directory path, owned by the store.
const char *fdb_path(const fdb_handle *db);

// The record's length with its bytes in *out (the caller frees them with
// free); -1 with *out null when there is no such record or it cannot be
// read whole. Only a regular file is read, never through a symbolic link,
// and none larger than the record limit.
int fdb_read(fdb_handle *db, const char *key, unsigned char **out);
// The same read into the caller's holder, for a record that holds a secret:
// the bytes go from the file into out and nowhere else, and are wiped with
// it. The record's length, or -1 with out empty.
int fdb__read_secret(fdb_handle *db, const char *key, hvSecret &out);
// Replaces the key's record by len bytes (at least one); 0 or -1, and on
// failure the old record is left as it was.
int fdb_store(fdb_handle *db, const char *key, const void *buf, int len);
int fdb_remove(fdb_handle *db, const char *key);
// Removes every record and then the directory; -1 when the directory
// cannot be removed. The handle still needs fdb_close.
int fdb_destroy(fdb_handle *db);

// An iteration over the keys of the records, in the order the file system
// gives them. fdb_iter_next's text stays valid until the next call; null at
// the end and from then on.
fdb_iter_handle *fdb_iter(fdb_handle *db);
const char *fdb_iter_next(fdb_iter_handle *iter);
void fdb_iter_destroy(fdb_iter_handle *iter);
