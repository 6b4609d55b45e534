// Helpers around the internal certificate authority (ICA): the password of
// the own SIC certificate file, derived from the own SIC name at run time;
// the names of the ICA's revocation-list files; the lock that serialises
// those files; and two ways of obscuring a one-time password.
#pragma once

#include <string>

struct MtMutex;
class fwCRL;
class fwDN;
class fwString;
class hvBinBuf;

// The certificate file's password from the SIC name: 8 upper-case hex
// characters and a NUL in out (9 bytes, sensitive); 0, or -1 with out
// unchanged.
int get_my_fwca_password(const fwString &name, hvBinBuf &out);

// "<dir>/ICA_<unit>_<organisation>_<6 hex>.crl" for the CA's name (unit and
// organisation when the name has them), a new text the caller frees with
// free(); null for a missing argument or a directory that is neither
// absolute nor begins with "./" or "../" (a bare "." or ".." is taken).
char *fwca_create_crl_file_name(const char *dir, const fwDN *ca_dn);
// The path of the management copy "ICA.crl" in the product's "conf"; 0, or
// -1 when it cannot be built.
int fwca_get_crl_filename(fwString &out);

// Revocation-list files hold a CRL's DER and nothing else (a read takes a
// list in PEM as well, as the openssl tool's "ca -gencrl" writes it); each call holds
// the process's CRL lock. A file is replaced whole (a new private file
// renamed over it), so a reader sees the old list or the new one. A read
// takes regular files of at most 64 MiB and gives a new CRL, the caller's to
// release with fwFreeCRL, only when it is well formed. All give 0 or -1.
int fwca_write_crl_file(const fwCRL *crl, const char *path);
int fwca_read_crl_file(fwCRL **crl, const char *path);
// The same read; on failure why (when given) says what kept the file from
// being taken: "missing", "not a regular file", "larger than N bytes",
// "empty", "does not decode as a revocation list (DER or PEM)", or the system's
// text of the error.
int fwca_read_crl_file_why(fwCRL **crl, const char *path, std::string *why);
// The per-CA file in dir named after the CRL's issuer.
int fwca_write_crl(const fwCRL *crl, const char *dir);
// The per-CA file in dir of the CA named ca_dn.
int fwca_read_crl(fwCRL **crl, const char *dir, const fwDN *ca_dn);
// The management copy first, then, when dir is given, the per-CA file.
int fwca_read_internal_crl(fwCRL **crl, const char *dir, const fwDN *ca_dn);

// Reversible obscuring of a one-time password held as a text with its NUL
// (the buffer's length counts the NUL): ObscureOTP replaces it by the
// lower-case hex of its scrambled bytes, UnObscureOTP restores it. 0 or -1,
// the buffer unchanged on failure.
int ObscureOTP(hvBinBuf &buf);
int UnObscureOTP(hvBinBuf &buf);
// The one-way form of a one-time password: 15 characters of the fixed
// alphabet, in one buffer of the process that the next call overwrites;
// null for no password.
const char *gen_obscure_otp(const char *otp);
// Two lower-case hex digits per byte and a NUL into hexstr (2 * len + 1
// bytes); 0, or -1 for a negative count or a missing buffer.
int bin_to_hex(const unsigned char *bin, char *hexstr, int len);

// Owns the process's lock "fwca_crl_mutex" over revocation-list files: made
// on first use (safely when threads race to it) and destroyed at exit. It
// excludes the threads of this process only.
class CRL_mutex {
public:
    // The lock, or null when it cannot be made.
    static MtMutex *Get();
    ~CRL_mutex();

private:
    MtMutex *mutex_ = nullptr;
};
