// An RSAPublicKey to and from its X.509 SubjectPublicKeyInfo.
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdlib>

#include "base/util/hvBinBuf.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/pkcs1/rsa_formats.h"
#include "crypto/util/ossl_owner.h"

// The SubjectPublicKeyInfo DER in a buffer of the TLS library; its length,
// or -1.
static int encode_info(const unsigned char *der, int len, unsigned char **info_der)
{
    // The DER is duplicated with the library's allocator so that X509_PUBKEY_set0_param can take
    // ownership of the copy, while the caller's bytes stay with the caller; if any step fails
    // before the release, key frees the copy.
    OsslBytes<unsigned char> key(static_cast<unsigned char *>(OPENSSL_memdup(der, static_cast<size_t>(len))));
    OsslPtr<X509_PUBKEY> info(X509_PUBKEY_new());
    if (!key || !info ||
        X509_PUBKEY_set0_param(info.get(), OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr, key.get(),
                               len) != 1)
        return -1;
    // Once set0 has succeeded the info frees the key along with itself, so dropping ownership here
    // prevents it being freed twice.
    key.release(); // the info owns it now
    // With *info_der null on entry, i2d allocates the output buffer with the library's allocator
    // and stores it there; the return is its length, or negative on failure.
    return i2d_X509_PUBKEY(info.get(), info_der);
}

int fwPKCS1toPkInfo(const hvBinBuf &in, hvBinBuf &out)
{
    unsigned char *der = nullptr;
    // An empty input skips encoding and leaves der null, so the one len < 0 test covers both the
    // empty and the failing case.
    int len = in.IsEmpty() ? -1 : encode_info(in.Data(), static_cast<int>(in.Len()), &der);
    // owned releases der with the library's allocator when the function returns, on success as
    // well as on failure.
    OsslBytes<unsigned char> owned(der);
    if (len < 0) {
        PKCS1_DEBUG("fwRsaPk2PKCS1 encoding PublicKeyInfo  failed ");
        return -1;
    }
    out.Set(der, static_cast<uint32_t>(len));
    return 0;
}

int fwPKCS1toPkInfo(const unsigned char *der, int len, unsigned char **out, int *outLen)
{
    if (!der || len < 1 || !out || !outLen) {
        PKCS1_DEBUG("PKCS1toPkInfo func argument is null");
        return -1;
    }
    unsigned char *info = nullptr;
    // The info comes back in a buffer of the TLS library, so it is re-copied with
    // pkcs1__malloc_copy, letting the caller release it with free as the header promises.
    int info_len = encode_info(der, len, &info);
    OsslBytes<unsigned char> owned(info);
    if (info_len < 0 || (*out = pkcs1__malloc_copy(info, static_cast<size_t>(info_len))) == nullptr) {
        PKCS1_DEBUG("fwRsaPk2PKCS1 encoding PublicKeyInfo  failed ");
        return -1;
    }
    *outLen = info_len;
    return 0;
}

int fwPkInfo2RsaPk(const unsigned char *der, int len, unsigned char **modulus, int *modulusLen,
                   unsigned char **exponent, int *exponentLen)
{
    if (!der || len < 1)
        return -1;
    const unsigned char *p = der;
    // Requiring p to reach der + len rejects input that carries trailing bytes after the
    // SubjectPublicKeyInfo.
    OsslPtr<X509_PUBKEY> info(d2i_X509_PUBKEY(nullptr, &p, len));
    if (!info || p != der + len) {
        PKCS1_DEBUG("fwPkInfo2RsaPk decofing PublicKeyInfo failed");
        return -1;
    }
    ASN1_OBJECT *algorithm = nullptr;
    const unsigned char *key = nullptr;
    int key_len = 0;
    // Only the algorithm's identifier is checked; its parameters are not read.
    if (X509_PUBKEY_get0_param(&algorithm, &key, &key_len, nullptr, info.get()) != 1 ||
        OBJ_obj2nid(algorithm) != NID_rsaEncryption) {
        PKCS1_DEBUG("fwPkInfo2RsaPk wrong algorithm");
        return -1;
    }
    // key points into info, which stays alive until this call returns, so the RSAPublicKey is
    // parsed before info is freed.
    return fwPKCS1toRsaPk(key, key_len, modulus, modulusLen, exponent, exponentLen);
}

int fwRsaPk2PkInfo(const unsigned char *modulus, int modulusLen, const unsigned char *exponent,
                   int exponentLen, unsigned char **out, int *outLen)
{
    unsigned char *der = nullptr;
    int der_len = 0;
    // The numbers first become an RSAPublicKey, which is then wrapped; the intermediate DER comes
    // from malloc.
    if (fwRsaPk2PKCS1(modulus, modulusLen, exponent, exponentLen, &der, &der_len) != 0) {
        PKCS1_DEBUG("fwRsaPk2PkInfo fwRsaPk2PKCS1() failed");
        return -1;
    }
    int rc = fwPKCS1toPkInfo(der, der_len, out, outLen);
    // The intermediate DER is freed before rc is checked, so it is released on both paths.
    free(der);
    if (rc != 0)
        PKCS1_DEBUG("fwRsaPk2PkInfo fwPKCS1toPkInfo() failed");
    return rc;
}
