// Verifying a certificate through the library's generic Signed check
// against the TLS library's own certificate check, in the same run: a
// self-signed 2048-bit RSA certificate over SHA-256, verified with the
// signer's public key by fw_VerifySigned (decode the outer Signed, digest
// the tbs as received, verify through the key object) and by X509_verify
// on the decoded certificate. A third case adds the decode to X509_verify,
// since fw_VerifySigned starts from the DER.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <vector>

#include "cert/sign/x509_sign.h"
#include "crypto/rsa/hvSRSA.h"

namespace {

struct Fixture {
    EVP_PKEY *pkey = nullptr;
    X509 *cert = nullptr;
    std::vector<unsigned char> der;
    fwPubKey *key = nullptr;

    Fixture()
    {
        pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
        cert = X509_new();
        X509_NAME *name = X509_NAME_new();
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("bench"),
                                   -1, -1, 0);
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_set_subject_name(cert, name);
        X509_set_issuer_name(cert, name);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, pkey);
        X509_sign(cert, pkey, EVP_sha256());
        X509_NAME_free(name);
        unsigned char *out = nullptr;
        int len = i2d_X509(cert, &out);
        der.assign(out, out + len);
        OPENSSL_free(out);
        // The public key as an RSAPublicKey for the key object.
        unsigned char *pub = nullptr;
        int pub_len = i2d_PublicKey(pkey, &pub);
        key = new hvSRSA(FW_PK_FORMAT_PUBLIC_DER, pub, pub_len);
        OPENSSL_free(pub);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_fw_VerifySigned(benchmark::State &state)
{
    Fixture &f = fixture();
    const char *der = reinterpret_cast<const char *>(f.der.data());
    int len = static_cast<int>(f.der.size());
    for (auto _ : state) {
        if (fw_VerifySigned(f.key, der, len) != FW_SIGNED_VERIFIED)
            state.SkipWithError("fw_VerifySigned failed");
    }
}
BENCHMARK(BM_fw_VerifySigned);

void BM_X509_verify(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        if (X509_verify(f.cert, f.pkey) != 1)
            state.SkipWithError("X509_verify failed");
    }
}
BENCHMARK(BM_X509_verify);

void BM_d2i_X509_and_X509_verify(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const unsigned char *p = f.der.data();
        X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(f.der.size()));
        if (!cert || X509_verify(cert, f.pkey) != 1)
            state.SkipWithError("X509_verify failed");
        X509_free(cert);
    }
}
BENCHMARK(BM_d2i_X509_and_X509_verify);

} // namespace

BENCHMARK_MAIN();
