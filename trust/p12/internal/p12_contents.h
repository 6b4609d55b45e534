// What a PKCS#12 file holds, as the key holder takes it in and gives it
// out: the certificates with their bag attributes, and the private keys
// with theirs and the chain each key's certificate starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "cert/x509/fwCert.h"
#include "crypto/pk/fwPKobj.h"
#include "crypto/pk/fwPubKey.h"

// A certificate bag: a root CA of the holder it is read into.
struct p12__cert {
    fwPKobjPtr<fwCert> cert;         // one reference
    std::optional<std::string> name; // friendlyName
    hvBinBuf id;                     // localKeyID; empty when there is none
    // Still a root CA: pruning clears it for a certificate that sits below
    // the top of a key's chain.
    bool root = true;
};

// A key bag: a certified key of the holder.
struct p12__key {
    fwPKobjPtr<fwPubKey> key; // one reference
    std::optional<std::string> name;
    hvBinBuf id;
    // The key's certificate first, then its issuers, one reference each.
    // Written out, an empty slot is skipped.
    std::vector<fwPKobjPtr<fwCert>> chain;
    int anchor = -1; // the index in certs of the chain's top; -1 for none
};

class p12__contents {
public:
    p12__contents() = default;
    p12__contents(const p12__contents &) = delete;
    p12__contents &operator=(const p12__contents &) = delete;
    p12__contents(p12__contents &&other) noexcept;
    p12__contents &operator=(p12__contents &&other) noexcept;
    ~p12__contents() { clear(); }

    // Releases every certificate and key.
    void clear();

    std::vector<p12__cert> certs;
    std::vector<p12__key> keys;
};

// Reads a PKCS#12 buffer. With a password the MAC is checked first and the
// encrypted safes and shrouded keys are read; without one only the plain
// safes and key bags are. Then each key's chain is built and the
// certificates below a chain's top stop being root CAs. 0 with out replaced
// and text emptied; -1 with the reason in text and out untouched.
int p12__read(const unsigned char *data, size_t len, const char *password, p12__contents &out,
              fwString &text);

// Builds each key's chain from the certificates: its own certificate (by
// id, else by name), then the certificate whose subject is its issuer, up
// to a self-issued one, a missing issuer or a certificate met again; the
// top is the key's anchor. Then every certificate that equals one below the
// top of a chain stops being a root CA.
void p12__link(p12__contents &contents);

// Writes the contents as a PKCS#12 buffer: the certificates in one plain
// safe (each once), the keys shrouded with alg (PKCS12_ENC_ALG) in another,
// a MAC over both; every shrouded key and the MAC get their own salt. A
// certificate or key without a name gets its certificate's subject as
// friendlyName, without an id the MD5 of its certificate as localKeyID.
// 0, or -1 with the reason in text.
int p12__write(const p12__contents &in, const char *password, int alg, int iterations, hvBinBuf &out,
               fwString &text);

// Copies text into buf of size bytes: at most size - 1 characters and a
// final NUL. Nothing for a null buffer or a size below 1.
void p12__copy_text(const fwString &text, char *buf, int size);

// The certificate's DER as a byte string, to find one certificate among
// others by its bytes.
std::string p12__der_text(const fwCert *cert);

// The text a read of no bytes gives.
extern const char p12__empty_buf_text[];

class fwKeyHolder;
// Reads len bytes at data into holder as fwPKCS12_2KeyHolder does; 0, or
// -1 with the reason in text.
int p12__read_into_holder(const unsigned char *data, size_t len, const char *password, fwKeyHolder *holder,
                          fwString &text);
