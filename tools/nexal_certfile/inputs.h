// The PEM inputs of the certificate-file tool as library objects: the
// certificates of a file and an unencrypted private key. Each reader takes
// only a regular file within a size cap and opens it without waiting, and
// sets *exposed (when given) to whether the file holds a PEM private key
// that its group or others may read.
#pragma once

#include <string>
#include <vector>

#include "cert/x509/fwCert.h"
#include "crypto/pk/fwPKobj.h"
#include "crypto/pk/fwPubKey.h"

// Every PEM certificate of the file, in file order. False, with the reason
// in *why, when the file cannot be read, holds no PEM certificate or one
// the library does not decode.
bool certfile_read_certs(const std::string &path, std::vector<fwPKobjPtr<fwCert>> *certs, std::string *why,
                         bool *exposed = nullptr);

// The first PEM private key of the file. False, with the reason in *why,
// when the file cannot be read, holds no PEM key, holds an encrypted one
// (no passphrase is asked for) or a key of a kind the library does not
// take. The file's bytes are wiped once read.
bool certfile_read_key(const std::string &path, fwPKobjPtr<fwPubKey> *key, std::string *why,
                       bool *exposed = nullptr);

// The certificate's validity as `openssl x509 -dates` shows it, on one
// line: "notBefore=Jan  2 03:04:05 2024 GMT, notAfter=...". The TLS library
// prints the dates the certificate holds; the library's own seconds end at
// the start of 2038.
std::string certfile_dates(const fwCert *cert);
