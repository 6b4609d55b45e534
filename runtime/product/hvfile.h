// Product file names: a base directory (the product directory, a named
// product's directory or the shared product's directory, adjusted for the
// virtual-system context), a subdirectory and a name joined by "/"; the file
// operations on such names; and the product directory settled once per
// process by hvdir_init.
//
// A path-like name (is_path) or a missing or "." subdirectory gives the name
// itself; a path-like subdirectory gives "<subdirectory>/<name>". Builders
// return the buffer, or null when the name cannot be built or does not fit:
// a name is never cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/product/hvfile_io.h"

char *hvfile_filename_ctx(const char *subdir, const char *name, char *buf, size_t size, uint32_t ctx);
char *hvfile_filename(const char *subdir, const char *name, char *buf, size_t size);
char *hvprod_filename(const char *product, const char *subdir, const char *name, char *buf, size_t size);
char *rozizeru_filename_ctx(const char *subdir, const char *name, char *buf, size_t size, uint32_t ctx);
char *rozizeru_filename(const char *subdir, const char *name, char *buf, size_t size);
// Into one static buffer of 1024 bytes, overwritten by the next call.
char *fw_filename_ctx(const char *subdir, const char *name, uint32_t ctx);
char *fw_filename(const char *subdir, const char *name);
// Into the calling thread's own buffer of 1024 bytes.
char *fw_filenameMT(const char *subdir, const char *name);
// Makes a new empty file (mkstemp) in the shared product's tmp directory
// and returns its name; null when the directory is missing or the name does
// not fit.
char *rozizeru_temp_filename(char *buf, size_t size);

// Operations on names built with the product directory ("verbose" writes
// the failure as an error line). exists: 1 or 0; the others 0 or -1.
int hvfile_exists_ctx(const char *subdir, const char *name, const char *suffix, uint32_t ctx);
int hvfile_exists(const char *subdir, const char *name, const char *suffix);
int hvfile_unlink_ctx(const char *subdir, const char *name, const char *suffix, int verbose, uint32_t ctx);
int hvfile_unlink(const char *subdir, const char *name, const char *suffix, int verbose);
FILE *hvfile_openfile_ctx(const char *name, const char *subdir, const char *mode, int verbose, uint32_t ctx);
FILE *hvfile_openfile(const char *name, const char *subdir, const char *mode);
int hvfile_mvfile(const char *subdir, const char *name, const char *old_suffix, const char *new_suffix,
                  int verbose);
int hvfile_cpfile(const char *subdir, const char *name, const char *old_suffix, const char *new_suffix,
                  int verbose);
int hvfile_mvfiled(const char *name, const char *old_subdir, const char *new_subdir, int verbose);
int hvfile_cpfiled(const char *name, const char *old_subdir, const char *new_subdir, int verbose);

// The path of an executable in the product's "bin": the variable's value when
// named and set, else the executable when it is there, else the default when
// given, else "fw".
char *hvfile_getexec(const char *variable, const char *executable, const char *dflt, char *buf, size_t size);
// That path, a blank and the executable: a command line for the process
// creator, with the path in double quotes when it holds a blank or a tab.
char *hvfile_getcmd(const char *variable, const char *executable, const char *dflt, char *buf, size_t size);

int fw_exists_ctx(const char *subdir, const char *name, const char *suffix, uint32_t ctx);
int fw_exists(const char *subdir, const char *name, const char *suffix);
int fw_unlink_ctx(const char *subdir, const char *name, const char *suffix, int verbose, uint32_t ctx);
int fw_unlink(const char *subdir, const char *name, const char *suffix, int verbose);
int fw_mvfiled(const char *name, const char *old_subdir, const char *new_subdir, int verbose);
int fw_cpfiled(const char *name, const char *old_subdir, const char *new_subdir, int verbose);
int fw_mvfile(const char *subdir, const char *name, const char *old_suffix, const char *new_suffix,
              int verbose);
int fw_cpfile(const char *subdir, const char *name, const char *old_suffix, const char *new_suffix,
              int verbose);
FILE *fwopenfile_ctx(const char *name, const char *subdir, const char *mode, int verbose, uint32_t ctx);
FILE *fwopenfile(const char *name, const char *subdir, const char *mode);
char *fw_getcmd(const char *variable, const char *executable);

// Settles the product directory once: FWDIR, else the directory given, else
// the directory above the executable's (found along PATH, whose empty and
// relative elements are skipped), else "/etc/fw". Puts its bin and lib
// first in PATH and its doc first in HELPPATH. Returns 0.
int hvdir_init(const char *executable, const char *directory);
// The product directory (the firewall product's FWDIR from the registry
// while OVER_WRITE_CURRENT_VER is set).
const char *hvdir_get();
