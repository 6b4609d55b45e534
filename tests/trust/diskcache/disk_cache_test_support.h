// Certificates and revocation lists for the disk-cache tests, signed with
// the build's EC test key: made in memory, so each test has them at once.
#pragma once

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <utility>
#include <vector>

#include "support/hex_bytes.h"
#include "support/test_keys.h"

using NameParts = std::vector<std::pair<std::string, std::string>>;

inline EVP_PKEY *disk_cache_test_key()
{
    static EVP_PKEY *key = read_key(test_key("ec")).release();
    return key;
}

// The name of the parts, the root-most first ({"O", "Example"}, {"CN", ...}).
inline X509_NAME *name_of(const NameParts &parts)
{
    X509_NAME *name = X509_NAME_new();
    for (const auto &[field, value] : parts)
        X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0);
    return name;
}

// The DER an i2d_ function writes of obj.
template <class T> Bytes der_bytes(int (*i2d)(const T *, unsigned char **), const T *obj)
{
    unsigned char *der = nullptr;
    int len = i2d(obj, &der);
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    return out;
}

// The DER of a self-signed certificate with the subject and serial.
inline Bytes self_signed_der(const NameParts &subject, long serial = 1)
{
    X509 *cert = X509_new();
    X509_NAME *name = name_of(subject);
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_set_subject_name(cert, name);
    X509_set_issuer_name(cert, name);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, disk_cache_test_key());
    EXPECT_GT(X509_sign(cert, disk_cache_test_key(), EVP_sha256()), 0);
    Bytes out = der_bytes(i2d_X509, cert);
    X509_NAME_free(name);
    X509_free(cert);
    return out;
}

// The DER of an empty revocation list of the issuer.
inline Bytes crl_der(const NameParts &issuer)
{
    X509_CRL *crl = X509_CRL_new();
    X509_NAME *name = name_of(issuer);
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, name);
    ASN1_TIME *now = X509_gmtime_adj(nullptr, 0);
    ASN1_TIME *next = X509_gmtime_adj(nullptr, 86400);
    X509_CRL_set1_lastUpdate(crl, now);
    X509_CRL_set1_nextUpdate(crl, next);
    EXPECT_GT(X509_CRL_sign(crl, disk_cache_test_key(), EVP_sha256()), 0);
    Bytes out = der_bytes(i2d_X509_CRL, crl);
    ASN1_TIME_free(now);
    ASN1_TIME_free(next);
    X509_NAME_free(name);
    X509_CRL_free(crl);
    return out;
}
