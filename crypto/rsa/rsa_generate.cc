// The generation entry: a key from the installed routine, checked with a
// signature round trip before anyone uses it.
#include <cstring>
#include <vector>

#include "crypto/fips/fips.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/rsa/internal/rsa_internal.h"

static const unsigned char test_message[20] = {'c', 'o', 'n', 's', 'i', 's', 't', 'e', 'n', 'c',
                                               'y', ' ', 't', 'e', 's', 't', ' ', 'm', 's', 'g'};

// The signature size is asked for with a null buffer first. The message is then signed into a
// buffer of that size and verified with the length actually produced; Verify must return 0.
static bool signs_and_verifies(fwPubKey *key)
{
    int size = key->Sign(FW_PKOP_DIGEST, FW_MD_SHA1, test_message, sizeof test_message, nullptr, 0);
    if (size <= 0)
        return false;
    std::vector<unsigned char> sig(static_cast<size_t>(size));
    int len = key->Sign(FW_PKOP_DIGEST, FW_MD_SHA1, test_message, sizeof test_message, sig.data(), size);
    return len > 0 &&
           key->Verify(FW_PKOP_DIGEST, FW_MD_SHA1, test_message, sizeof test_message, sig.data(), len) == 0;
}

// Encryption uses the same two calls. The decrypt buffer is exactly 20 bytes, so Decrypt must
// return 20 and give back the original bytes.
static bool encrypts_and_decrypts(fwPubKey *key)
{
    int size = key->Encrypt(FW_PKOP_DIGEST, test_message, sizeof test_message, nullptr, 0);
    if (size <= 0)
        return false;
    std::vector<unsigned char> sealed(static_cast<size_t>(size));
    if (key->Encrypt(FW_PKOP_DIGEST, test_message, sizeof test_message, sealed.data(), size) != size)
        return false;
    unsigned char opened[sizeof test_message];
    return key->Decrypt(FW_PKOP_DIGEST, sealed.data(), size, opened, sizeof opened) ==
               static_cast<int>(sizeof opened) &&
           memcmp(opened, test_message, sizeof opened) == 0;
}

fwPubKey *fwGenerateRSA(int bits, int exponent)
{
    // 3 is mapped to 17 here as well as in hvGenRSA, so an installed generation routine never
    // receives 3.
    if (exponent == 3)
        exponent = 17;
    fwPKobjPtr<fwPubKey> key = rsa__generate_with_hook(bits, exponent);
    if (!key)
        return nullptr;
    // The encryption round trip runs only when Flags reports both encrypt and decrypt; otherwise
    // signing alone checks the key.
    bool both_ways = (key->Flags() & (FW_PK_FLAG_ENCRYPT | FW_PK_FLAG_DECRYPT)) ==
                     (FW_PK_FLAG_ENCRYPT | FW_PK_FLAG_DECRYPT);
    if (signs_and_verifies(key.get()) && (!both_ways || encrypts_and_decrypts(key.get())))
        return key.release();
    RSA_ERROR("fwGenerateRSA: key failed consistency test!");
    // The key is released before fips_reboot, which restarts only in FIPS mode; otherwise the
    // caller gets null.
    key.reset();
    fips_reboot();
    return nullptr;
}
