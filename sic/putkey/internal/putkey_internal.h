// Shared by the put-key sources, and the tests' seam for the scrambling
// code of a new file.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "sic/putkey/sic_setfile.h"

#define PUTKEY_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// Fills the 6 bytes of a new file's "pcode"; 0 or -1.
using sic_putkey_pcode_fn = int (*)(unsigned char *code, int len);
// Replaces the source of new codes (null: the library's generator).
void sic_putkey__set_pcode_source(sic_putkey_pcode_fn fn);
int sic_putkey__draw_pcode(unsigned char *code, int len);

// Members stored scrambled; null-terminated.
extern const char *const sic_putkey__secret_names[];
// Marks the text values of those members, in every object below the top
// level of set, secure: their texts are wiped when the last set holding them
// lets them go. Run on what was parsed from the file (so that the scrambled
// texts the unscrambling replaces go wiped), on what it put in their place,
// on the cache once a caller's record (whose values may be plain) is in it,
// and on the scrambled copy written.
void sic_putkey__mark_secrets(fwset *set);

// Writes a file the crash-safe way: what write puts into the stream goes
// to a new file of a unique name in the same directory (created exclusively,
// mode 0600, never through a link), is flushed to disk and then renamed over
// path, and the directory is flushed. 0 with what the new file is in st
// (when given), or one of the failures below with path left as it was and
// why (when given) naming the file or directory the system refused and its
// reason.
using sic_file_writer = bool (*)(FILE *fp, const void *ctx);
enum : int { SIC_REPLACE_OPEN_FAILED = -1, SIC_REPLACE_WRITE_FAILED = -2 };
int sic_replace_file(const char *path, sic_file_writer write, const void *ctx, struct stat *st,
                     std::string *why = nullptr);

// Writes the text form of set to path through a new file in the same
// directory; 0, or -1 with the old file left as it was and why (when given)
// saying what the system refused. On success stamp holds what the new file
// is.
int sic_putkey__write_file(SicSetFile *h, fwset *set, std::string *why = nullptr);
// Records st as what the file is now, for telling later whether another
// process replaced it.
void sic_putkey__keep_stamp(SicSetFile *h, const struct stat &st);
// Reads the file again into the cache, as sicSetFile_Get with force does,
// without telling a refusal: a writer tells its own. refused receives the
// reason when the file is there but was refused (its type, its size, an
// error reading it) or does not parse; it stays empty for a missing or
// zero-byte file.
fwset *sic_putkey__load_for_write(SicSetFile *h, std::string *refused);
