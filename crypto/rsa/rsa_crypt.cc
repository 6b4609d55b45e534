// Encryption with the public key and decryption with the private key,
// PKCS#1 v1.5 block type 2.
#include <cstring>

#include "base/util/hvBinBuf.h"
#include "crypto/pk/internal/pk_output.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/rsa/internal/rsa_internal.h"
#include "crypto/viru/viru.h"

// The mode is ignored, so padding is always PKCS#1 v1.5 block type 2 through rsa_op_wrapper. The
// result is k bytes, the modulus size; a 2048-bit key gives 256.
int hvSRSA_imp::Encrypt(fwPKop_type, const unsigned char *in, int inLen, unsigned char *out, int outLen)
{
    if (!OK())
        return FW_PK_NO_KEY;
    if (!in || inLen < 1)
        return FW_PK_BAD_ARG;
    int k = Nbytes();
    int answer;
    // When out cannot take k bytes, pk__output_fits sets the return value through answer and
    // nothing is encrypted.
    if (!pk__output_fits(out, outLen, k, "hvSRSA_imp::Encrypt length to short", &answer))
        return answer;
    int len = rsa_op_wrapper(VIRU_RSA_PUBLIC_ENCRYPT, in, inLen, out, outLen, key_.get());
    if (len < 0) {
        RSA_DEBUG("hvSRSA_imp::Encryption failed");
        return FW_PK_FAILED;
    }
    // Any length other than k is reported as failure, so a success always returns exactly k.
    if (len != k) {
        RSA_DEBUG("hvSRSA_imp::Encrypted len different from expected %d %d", len, k);
        return FW_PK_FAILED;
    }
    return len;
}

int hvSRSA_imp::Decrypt(fwPKop_type, const unsigned char *in, int inLen, unsigned char *out, int outLen)
{
    if (!OK())
        return FW_PK_NO_KEY;
    // Unlike Encrypt, Decrypt needs a real out buffer.
    if (!out || outLen < 0 || !in || inLen < 1)
        return FW_PK_BAD_ARG;
    int k = Nbytes();
    // A caller's buffer shorter than the modulus gets the result only when
    // it fits; the scratch buffer is wiped when released.
    hvBinBuf scratch;
    unsigned char *target = out;
    int capacity = outLen;
    // With k = 256 and a 32-byte out, the wrapper writes into a 256-byte wiped scratch buffer,
    // because it needs room for the modulus size. The plaintext is copied over only if it has at
    // most 32 bytes.
    if (outLen < k) {
        scratch.SetSensitive(1);
        scratch.Set(static_cast<uint32_t>(k));
        target = scratch.Data();
        capacity = k;
    }
    int len = rsa_op_wrapper(VIRU_RSA_PRIVATE_DECRYPT, in, inLen, target, capacity, key_.get());
    if (len < 0) {
        RSA_DEBUG("hvSRSA_imp::Decrypt decryption failed");
        return FW_PK_BAD;
    }
    // This happens only on the scratch path, and out is then left untouched.
    if (len > outLen) {
        RSA_DEBUG("hvSRSA_imp::Decrypt value too long %d>%d", len, outLen);
        return FW_PK_LEN_MISMATCH;
    }
    if (target != out)
        memcpy(out, target, static_cast<size_t>(len));
    return len;
}
