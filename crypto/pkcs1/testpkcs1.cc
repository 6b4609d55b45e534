// Self-test of the public-key conversions: two fixed numbers through a
// SubjectPublicKeyInfo and back, then the info printed.
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/pkcs1/rsa_formats.h"
#include "crypto/util/ossl_owner.h"

// Digit texts taken as the bytes of a modulus (37) and an exponent (5).
static const char test_modulus[] = "3141592653589793238462643383279502884";
// sizeof less one leaves out the terminating null, giving the 37 and 5 bytes passed below.
static const char test_exponent[] = "65537";

static bool same(const unsigned char *bytes, int len, const char *text)
{
    // The bytes only come back unchanged because they have no leading zero and none has its top
    // bit set: a leading zero would drop out when the number is read back.
    return len == static_cast<int>(strlen(text)) && memcmp(bytes, text, static_cast<size_t>(len)) == 0;
}

static bool print_info(const unsigned char *der, int len)
{
    const unsigned char *p = der;
    // d2i_PUBKEY parses the whole SubjectPublicKeyInfo into a key of the library, which is then
    // printed to standard output.
    OsslPtr<EVP_PKEY> key(d2i_PUBKEY(nullptr, &p, len));
    if (!key)
        return false;
    EVP_PKEY_print_public_fp(stdout, key.get(), 0, nullptr);
    return true;
}

int testpkcs1_cmain()
{
    const unsigned char *modulus = reinterpret_cast<const unsigned char *>(test_modulus);
    const unsigned char *exponent = reinterpret_cast<const unsigned char *>(test_exponent);
    unsigned char *info = nullptr;
    int info_len = 0;
    if (fwRsaPk2PkInfo(modulus, sizeof test_modulus - 1, exponent, sizeof test_exponent - 1, &info,
                       &info_len) != 0) {
        printf("Error in fwRsa2Pkinfo\n");
        return 0;
    }
    unsigned char *modulus_back = nullptr;
    unsigned char *exponent_back = nullptr;
    int modulus_len = 0;
    int exponent_len = 0;
    int passed = 0;
    // Each check runs only when the one before it succeeded; passed is set only at the end of the
    // chain.
    if (fwPkInfo2RsaPk(info, info_len, &modulus_back, &modulus_len, &exponent_back, &exponent_len) != 0)
        printf("Error in fwPkInfo2RsaPk\n");
    else if (!same(modulus_back, modulus_len, test_modulus) ||
             !same(exponent_back, exponent_len, test_exponent))
        printf("Error in fwPKCS1toRsaPk\n");
    else if (!print_info(info, info_len))
        printf("Error decoding fwASN_SubjectPublicKeyInfo\n");
    else
        passed = 1;
    // Every buffer comes from malloc in the conversions; any that was never filled is still null,
    // and free ignores null.
    free(modulus_back);
    free(exponent_back);
    free(info);
    return passed;
}
