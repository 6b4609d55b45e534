// Text form of attribute sets: writers to a buffer or a stream, readers from a
// string or a stream, and the per-thread list of read errors.
#pragma once

#include <cstdio>

class FwScope;
struct fwset;

// Writers. Attributes whose names begin with "_" are left out except by the
// _ul forms. A caller buffer of `size` bytes holds a text of at most size - 2
// characters; with a null buffer the text goes to a per-thread buffer that
// stays valid until the thread writes again.
char *sio_swrite(char *buf, int size, fwset *set);
char *sio_swrite_ul(char *buf, int size, fwset *set);
char *sio_swrite_old(char *buf, int size, fwset *set);
char *sio_swritex(char *buf, int size, fwset *set, fwset *names);
char *sio_swritex_ul(char *buf, int size, fwset *set, fwset *names);
int sio_strdump(char *buf, int size, fwset *set, fwset *names);
int sio_strdump_ul(char *buf, int size, fwset *set, fwset *names);
int sio_write(FILE *fp, fwset *set);
int sio_writex(FILE *fp, fwset *set, fwset *names);
int sio_dump(FILE *fp, fwset *set, fwset *names);
int sio_dump_ul(FILE *fp, fwset *set, fwset *names);
int sio_putfwset(FILE *fp, fwset *set, FwScope *scope, int depth);

// Readers. A new set comes with count 0 and belongs to the caller; a
// predefined set named by the whole input comes with a hold for the caller.
// Either way the caller releases the result once.
fwset *sio_sread(const char *text);
fwset *sio_sreadx(const char *text, fwset *names);
fwset *sio_read(FILE *fp);
fwset *sio_readx(FILE *fp, fwset *names);
fwset *sio_strbuild(const char *text, fwset *names);
fwset *sio_build(FILE *fp, fwset *names);

// Read errors of the calling thread.
enum {
    SIO_EOF = 1,
    SIO_SYNTAX = 2,
    SIO_NONLIST = 3,
    SIO_NOSCOPE = 4,
    SIO_CANTADD = 5,
    SIO_TOOLONG = 6,
};
int sio_errno();
char **sio_error();
char **sio_errors();
void sio_setfile(const char *name);
void siosetfile(const char *name);

// Decides what a reference to an undefined name means while reading: a set,
// null to fail the read, or the marker (fwset *)1 to leave the reference out.
using sio_noscope_fn = fwset *(*)(const char *name);
extern sio_noscope_fn sio_noscope_handler;
void sio_noscope_set(int mode);
fwset *sio_noscope_ignore(const char *name);

void sio_init_token_tab();
void sio_cleanup();
