// Reads the tool's PEM files: OpenSSL parses the PEM, the library takes the
// DER of each certificate and the PrivateKeyInfo of the key, so what the
// tool checks and writes is what the library itself makes of them.
#include "inputs.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "base/util/regular_file.h"
#include "base/util/secure_mem.h"
#include "crypto/util/ossl_owner.h"
#include "trust/p12/fwPKCS12.h"

namespace {

// A PEM file is small: a certificate, a key, or a chain of a few.
const size_t kMaxPemBytes = 1 << 20;

// The file's bytes, wiped when they go: a key file's are secret.
class FileBytes {
public:
    ~FileBytes() { hv_wipe(bytes_.data(), bytes_.size()); }

    // Reads the file and gives a memory BIO over its bytes, valid while
    // these live; null, with the reason, when either fails. *exposed, when
    // given, tells whether the bytes hold a PEM private key (whatever its
    // kind: "PRIVATE KEY", "RSA PRIVATE KEY", ...) and the file's mode lets
    // its group or others read it.
    OsslPtr<BIO> Open(const std::string &path, std::string *why, bool *exposed)
    {
        struct stat st {};
        if (hvfile_read_regular(path.c_str(), kMaxPemBytes, 0, bytes_, why, &st) != 0)
            return nullptr;
        if (exposed) {
            static const char kKeyEnd[] = "PRIVATE KEY-----";
            *exposed = (st.st_mode & (S_IRGRP | S_IROTH)) != 0 &&
                       std::search(bytes_.begin(), bytes_.end(), kKeyEnd, kKeyEnd + sizeof kKeyEnd - 1) !=
                           bytes_.end();
        }
        OsslPtr<BIO> bio(BIO_new_mem_buf(bytes_.data(), static_cast<int>(bytes_.size())));
        if (!bio)
            *why = "out of memory";
        return bio;
    }

private:
    std::vector<unsigned char> bytes_;
};

// Asked for a passphrase: none is given, and the read fails.
int refuse_passphrase(char *, int, int, void *asked)
{
    *static_cast<bool *>(asked) = true;
    return -1;
}

} // namespace

bool certfile_read_certs(const std::string &path, std::vector<fwPKobjPtr<fwCert>> *certs, std::string *why,
                         bool *exposed)
{
    FileBytes bytes;
    OsslPtr<BIO> bio = bytes.Open(path, why, exposed);
    if (!bio)
        return false;
    std::vector<fwPKobjPtr<fwCert>> read;
    while (OsslPtr<X509> x509{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
        unsigned char *encoded = nullptr;
        const int len = i2d_X509(x509.get(), &encoded);
        OsslBytes<unsigned char> der(encoded);
        if (len <= 0) {
            *why = "a certificate that cannot be encoded";
            return false;
        }
        fwPKobjPtr<fwCert> cert(new fwCert(der.get(), static_cast<unsigned>(len)));
        if (!cert->OK()) {
            *why = "certificate " + std::to_string(read.size() + 1) +
                   " is not one the library reads: " + cert->Error().getstr();
            return false;
        }
        read.push_back(std::move(cert));
    }
    ERR_clear_error();
    if (read.empty()) {
        *why = "no PEM certificate in it";
        return false;
    }
    *certs = std::move(read);
    return true;
}

bool certfile_read_key(const std::string &path, fwPKobjPtr<fwPubKey> *key, std::string *why, bool *exposed)
{
    FileBytes bytes;
    OsslPtr<BIO> bio = bytes.Open(path, why, exposed);
    if (!bio)
        return false;
    bool asked = false;
    OsslPtr<EVP_PKEY> pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_passphrase, &asked));
    ERR_clear_error();
    if (!pkey) {
        *why = asked ? "the key is encrypted; give it unencrypted (openssl pkey -in " + path +
                           " -out <new file>, kept private)"
                     : "no PEM private key in it";
        return false;
    }
    OsslPtr<PKCS8_PRIV_KEY_INFO> info(EVP_PKEY2PKCS8(pkey.get()));
    fwPKobjPtr<fwPubKey> made(info ? fwPubKeyfromPKCS8(info.get()) : nullptr);
    if (!made) {
        *why = "a key the library does not take (RSA, or ECDSA on P-256, P-384 or P-521)";
        return false;
    }
    *key = std::move(made);
    return true;
}

std::string certfile_dates(const fwCert *cert)
{
    const unsigned char *der = cert->GetBuf();
    OsslPtr<X509> x509(d2i_X509(nullptr, &der, static_cast<long>(cert->BufLen())));
    OsslPtr<BIO> out(BIO_new(BIO_s_mem()));
    const bool printed = x509 && out && BIO_puts(out.get(), "notBefore=") > 0 &&
                         ASN1_TIME_print(out.get(), X509_get0_notBefore(x509.get())) == 1 &&
                         BIO_puts(out.get(), ", notAfter=") > 0 &&
                         ASN1_TIME_print(out.get(), X509_get0_notAfter(x509.get())) == 1;
    ERR_clear_error();
    char *text = nullptr;
    const long len = printed ? BIO_get_mem_data(out.get(), &text) : 0;
    return len > 0 ? std::string(text, static_cast<size_t>(len)) : "(dates unreadable)";
}
