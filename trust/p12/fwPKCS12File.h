// A certificate file read from disk and decoded once: the start-up check,
// the identity's own name and the definitions of the certificate methods
// all take what one read and one decode made, instead of each reading and
// decoding the file again.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "base/util/secret_bytes.h"
#include "crypto/pk/fwPKobj.h"
#include "trust/holder/fwKeyHolder.h"

class fwCert;
class fwCertifiedKey;

// Where loading a certificate file stopped.
enum P12FILE_STEP : int {
    P12FILE_LOADED = 0,
    P12FILE_UNREAD = 1,      // not read: the reader's reason
    P12FILE_NO_PASSWORD = 2, // read, but the password source gave no password
    P12FILE_UNDECODED = 3,   // read, but not decoded under the password: the decoder's reason
};

// What a certificate file (or a caller's buffer) decoded to.
struct fwPKCS12File {
    // The file's bytes: they hold the private key, and are wiped when they
    // go. Empty when a caller's buffer was decoded.
    hvSecret bytes;
    // What the file read was, so that a later user can tell whether its
    // name still names the same file.
    struct stat st {};
    // The key holder the bytes decoded to; null until they did.
    fwPKobjPtr<fwKeyHolder> holder;
};

// The holder's default certified key, and a certified key's own certificate
// (the first of its chain); borrowed, or null.
fwCertifiedKey *fwpkcs12_default_key(const fwPKCS12File &file);
fwCert *fwpkcs12_own_cert(const fwCertifiedKey *key);

// Decodes length bytes at data with password into a new key holder of file,
// as fwPKCS12_2KeyHolder_C reads them (the same texts). 0, or -1 with the
// reason in text and no holder.
int fwpkcs12_decode(const unsigned char *data, int length, const char *password, fwPKCS12File &file,
                    fwString &text);

// Gives the password of a file once it is read: 0 with the password in its
// argument (with its closing 0, as the decoder takes text), or -1.
using fwPKCS12PasswordSource = std::function<int(hvBinBuf &password)>;

// Reads the key file at path through the reader of named files (the open
// does not wait; only a regular file of at most PKCS12_MAX_FILE_BYTES is
// taken) into file's bytes, asks password for the password only then, and
// decodes the bytes once into file's holder. P12FILE_LOADED, or the step
// that failed with why: the reader's reason for P12FILE_UNREAD (file.st is
// still what was opened), empty for P12FILE_NO_PASSWORD, the decoder's text
// for P12FILE_UNDECODED (the bytes stay read).
int fwpkcs12_load_file(const char *path, const fwPKCS12PasswordSource &password, fwPKCS12File &file,
                       std::string &why);
