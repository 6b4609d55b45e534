// Owners of the TLS library's objects: OsslPtr<T> frees the object it holds
// with the one call its type is freed with, on every path out of the scope
// that holds it. Every layer that holds such objects takes its owners from
// here, so that an object is freed by its type, not by each caller
// remembering to.
//
//   OsslPtr<X509> cert(d2i_X509(nullptr, &p, len));
//   if (!cert)
//       return -1;                  // nothing to free by hand
//   SSL_CTX_add_extra_chain_cert(ctx, cert.release());   // ownership moves
//
// A stack owner frees its elements with the stack. Types whose calls the
// library marks deprecated (RSA, DH) have their owners in
// ossl_legacy_owner.h, for the few files that still use them; EC_KEY's is
// here, freed out of line, because the EC sources hold their keys without
// calling the deprecated interface themselves.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/ocsp.h>
#include <openssl/param_build.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

// How an object of type T is freed: one specialisation per type below.
template <class T> struct OsslFree;

template <class T> using OsslPtr = std::unique_ptr<T, OsslFree<T>>;

// Bytes the library allocated for its caller (an i2d_ encoding, a printed
// text): the call fills a raw pointer, handed to an OsslBytes at once.
struct OsslBytesFree {
    void operator()(void *bytes) const { OPENSSL_free(bytes); }
};
template <class T> using OsslBytes = std::unique_ptr<T, OsslBytesFree>;

// A number that holds a secret (a private exponent, a DH private value, a
// prime of a key being made): cleared before it is freed.
struct OsslSecretBNFree {
    void operator()(BIGNUM *bn) const { BN_clear_free(bn); }
};
using OsslSecretBN = std::unique_ptr<BIGNUM, OsslSecretBNFree>;

// Bytes of a secret in the library's memory (a private key's DER, a key
// copy handed to a call that may take it): wiped over their whole length
// and freed, on every path out of the scope that holds them. The wipe needs
// the length, which a plain pointer owner does not keep.
//
//   OsslSecretBytes der;
//   if (!der.took(i2d_PKCS8_PRIV_KEY_INFO(info, der.fill())))
//       return -1;                  // nothing to wipe by hand
class OsslSecretBytes {
public:
    OsslSecretBytes() = default;
    // Takes n bytes the library allocated (OPENSSL_malloc, OPENSSL_memdup).
    OsslSecretBytes(void *bytes, size_t n) : bytes_(static_cast<unsigned char *>(bytes)), size_(n) {}
    ~OsslSecretBytes() { OPENSSL_clear_free(bytes_, size_); }
    OsslSecretBytes(const OsslSecretBytes &) = delete;
    OsslSecretBytes &operator=(const OsslSecretBytes &) = delete;

    // Where an i2d_-style call stores the bytes it allocates; its length
    // then goes to took.
    unsigned char **fill() { return &bytes_; }
    // Records the length the filling call returned; whether it gave bytes
    // (a length of at least one).
    bool took(long long n)
    {
        size_ = n > 0 && bytes_ ? static_cast<size_t>(n) : 0;
        return size_ > 0;
    }
    // Gives the bytes up to a call that took them over.
    void release()
    {
        bytes_ = nullptr;
        size_ = 0;
    }

    unsigned char *data() const { return bytes_; }
    size_t size() const { return size_; }

private:
    unsigned char *bytes_ = nullptr;
    size_t size_ = 0;
};

// Declares the owner of `type`, freed with `free_call`.
#define NEXAL_OSSL_OWNER(type, free_call)                                                                    \
    template <> struct OsslFree<type> {                                                                      \
        void operator()(type *object) const { free_call(object); }                                           \
    }

// Declares the owner of a stack of `element`, freeing each element with
// `element_free` and then the stack.
#define NEXAL_OSSL_STACK_OWNER(element, element_free)                                                        \
    template <> struct OsslFree<STACK_OF(element)> {                                                         \
        void operator()(STACK_OF(element) * stack) const { sk_##element##_pop_free(stack, element_free); }   \
    }

NEXAL_OSSL_OWNER(ACCESS_DESCRIPTION, ACCESS_DESCRIPTION_free);
NEXAL_OSSL_OWNER(ASN1_OBJECT, ASN1_OBJECT_free);
// ASN.1 strings: integers, octet strings and times are all this one type.
NEXAL_OSSL_OWNER(ASN1_STRING, ASN1_STRING_free);
NEXAL_OSSL_OWNER(ASN1_TYPE, ASN1_TYPE_free);
NEXAL_OSSL_OWNER(BIGNUM, BN_free);
NEXAL_OSSL_OWNER(BIO, BIO_free);
NEXAL_OSSL_OWNER(BIO_METHOD, BIO_meth_free);
NEXAL_OSSL_OWNER(BN_CTX, BN_CTX_free);
NEXAL_OSSL_OWNER(BN_MONT_CTX, BN_MONT_CTX_free);
NEXAL_OSSL_OWNER(DIST_POINT, DIST_POINT_free);
NEXAL_OSSL_OWNER(DIST_POINT_NAME, DIST_POINT_NAME_free);
NEXAL_OSSL_OWNER(ECDSA_SIG, ECDSA_SIG_free);
NEXAL_OSSL_OWNER(EC_GROUP, EC_GROUP_free);
NEXAL_OSSL_OWNER(EC_POINT, EC_POINT_free);
NEXAL_OSSL_OWNER(EVP_CIPHER, EVP_CIPHER_free);
NEXAL_OSSL_OWNER(EVP_CIPHER_CTX, EVP_CIPHER_CTX_free);
NEXAL_OSSL_OWNER(EVP_KDF, EVP_KDF_free);
NEXAL_OSSL_OWNER(EVP_KDF_CTX, EVP_KDF_CTX_free);
NEXAL_OSSL_OWNER(EVP_KEYMGMT, EVP_KEYMGMT_free);
NEXAL_OSSL_OWNER(EVP_MAC, EVP_MAC_free);
NEXAL_OSSL_OWNER(EVP_MAC_CTX, EVP_MAC_CTX_free);
NEXAL_OSSL_OWNER(EVP_MD, EVP_MD_free);
NEXAL_OSSL_OWNER(EVP_MD_CTX, EVP_MD_CTX_free);
NEXAL_OSSL_OWNER(EVP_PKEY, EVP_PKEY_free);
NEXAL_OSSL_OWNER(EVP_PKEY_CTX, EVP_PKEY_CTX_free);
NEXAL_OSSL_OWNER(EVP_RAND, EVP_RAND_free);
NEXAL_OSSL_OWNER(EVP_RAND_CTX, EVP_RAND_CTX_free);
NEXAL_OSSL_OWNER(GENERAL_NAME, GENERAL_NAME_free);
NEXAL_OSSL_OWNER(OCSP_BASICRESP, OCSP_BASICRESP_free);
NEXAL_OSSL_OWNER(OCSP_CERTID, OCSP_CERTID_free);
NEXAL_OSSL_OWNER(OCSP_REQUEST, OCSP_REQUEST_free);
NEXAL_OSSL_OWNER(OCSP_RESPONSE, OCSP_RESPONSE_free);
NEXAL_OSSL_OWNER(OSSL_DECODER_CTX, OSSL_DECODER_CTX_free);
NEXAL_OSSL_OWNER(OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free);
NEXAL_OSSL_OWNER(OSSL_LIB_CTX, OSSL_LIB_CTX_free);
NEXAL_OSSL_OWNER(OSSL_PARAM, OSSL_PARAM_free);
NEXAL_OSSL_OWNER(OSSL_PARAM_BLD, OSSL_PARAM_BLD_free);
NEXAL_OSSL_OWNER(PBEPARAM, PBEPARAM_free);
NEXAL_OSSL_OWNER(PKCS12_SAFEBAG, PKCS12_SAFEBAG_free);
NEXAL_OSSL_OWNER(PKCS7, PKCS7_free);
NEXAL_OSSL_OWNER(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free);
NEXAL_OSSL_OWNER(X509, X509_free);
NEXAL_OSSL_OWNER(X509_ALGOR, X509_ALGOR_free);
NEXAL_OSSL_OWNER(X509_CRL, X509_CRL_free);
NEXAL_OSSL_OWNER(X509_EXTENSION, X509_EXTENSION_free);
NEXAL_OSSL_OWNER(X509_NAME, X509_NAME_free);
NEXAL_OSSL_OWNER(X509_PUBKEY, X509_PUBKEY_free);
NEXAL_OSSL_OWNER(X509_REQ, X509_REQ_free);
NEXAL_OSSL_OWNER(X509_REVOKED, X509_REVOKED_free);
NEXAL_OSSL_OWNER(X509_SIG, X509_SIG_free);
NEXAL_OSSL_OWNER(X509_STORE, X509_STORE_free);
NEXAL_OSSL_OWNER(X509_STORE_CTX, X509_STORE_CTX_free);

// A stack of ASN.1 values is also a DER SEQUENCE read whole (ASN1_SEQUENCE_ANY).
NEXAL_OSSL_STACK_OWNER(ASN1_TYPE, ASN1_TYPE_free);
NEXAL_OSSL_STACK_OWNER(GENERAL_NAME, GENERAL_NAME_free);
NEXAL_OSSL_STACK_OWNER(PKCS12_SAFEBAG, PKCS12_SAFEBAG_free);
NEXAL_OSSL_STACK_OWNER(PKCS7, PKCS7_free);
NEXAL_OSSL_STACK_OWNER(X509, X509_free);
NEXAL_OSSL_STACK_OWNER(X509_CRL, X509_CRL_free);
NEXAL_OSSL_STACK_OWNER(X509_EXTENSION, X509_EXTENSION_free);
NEXAL_OSSL_STACK_OWNER(X509_NAME, X509_NAME_free);
// A stack of object identifiers is an extended key usage's value.
NEXAL_OSSL_OWNER(EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free);

// The free call of EC_KEY is deprecated: the owner calls it from the one
// source that holds every deprecated EC_KEY call (crypto/ec/ec_key_api.cc),
// so that a file holding a key needs no exemption from the warnings.
template <> struct OsslFree<EC_KEY> {
    void operator()(EC_KEY *key) const;
};
