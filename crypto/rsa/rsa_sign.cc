// Signing with the private key and verifying with the public key, PKCS#1
// v1.5 block type 1.
#include <vector>

#include "base/debug/debug.h"
#include "base/util/hvBinBuf.h"
#include "crypto/pk/internal/pk_output.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/pkcs1/pkcs1.h"
#include "crypto/rsa/hvSRSA.h"
#include "crypto/rsa/internal/rsa_internal.h"
#include "crypto/viru/viru.h"

// The checks run in order: a usable key, then a private one, then the input, then room for Nbytes
// of output. Each failure returns its own code before any padding work.
int hvSRSA_imp::Sign(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, unsigned char *out,
                     int outLen)
{
    static const char who[] = "hvSRSA_imp::Sign";
    if (!OK())
        return FW_PK_NO_KEY;
    if (!HasPrivate())
        return FW_PK_UNSUPPORTED;
    if (!in || inLen < 1)
        return FW_PK_BAD_ARG;
    int answer;
    if (!pk__output_fits(out, outLen, Nbytes(), "hvSRSA_imp::Sign length too short", &answer))
        return answer;
    hvBinBuf info;
    const unsigned char *data = nullptr;
    int len = 0;
    // Turns in into the bytes to sign according to mode and md, returned through data and len. Any
    // nonzero code is passed back, and it is logged only when unsupported.
    int rc = pkcs1__signing_input(mode, md, in, inLen, info, &data, &len);
    if (rc == FW_PK_UNSUPPORTED)
        RSA_DEBUG("%s: unsupported op %d", who, mode);
    if (rc != 0)
        return rc;
    // The private operation pads the block as given, with no further digest. rsa_op_wrapper
    // returns -1 when outLen is below the key size, and that becomes FW_PK_FAILED.
    int sig_len = rsa_op_wrapper(VIRU_RSA_PRIVATE_ENCRYPT, data, len, out, outLen, key_.get());
    if (sig_len < 0) {
        RSA_DEBUG("%s: failed", who);
        return FW_PK_FAILED;
    }
    return sig_len;
}

// Needs only the public key. Returns 0 on a match, and FW_PK_BAD both when recovery fails and when
// the recovered block differs.
int hvSRSA_imp::Verify(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
                       const unsigned char *sig, int sigLen)
{
    static const char who[] = "hvSRSA_imp::Verify";
    if (!OK())
        return FW_PK_NO_KEY;
    if (sigLen < 0 || !sig || !data || dataLen < 1)
        return FW_PK_BAD_ARG;
    int k = Nbytes();
    // The signature must be exactly Nbytes long. A shorter one, for example with its leading zero
    // bytes stripped, is rejected here.
    if (sigLen != k) {
        RSA_DEBUG("%s: Signature length mismatch %d != %d", who, sigLen, k);
        return FW_PK_LEN_MISMATCH;
    }
    std::vector<unsigned char> block(static_cast<size_t>(sigLen));
    int len = rsa_op_wrapper(VIRU_RSA_PUBLIC_DECRYPT, sig, sigLen, block.data(), sigLen, key_.get());
    if (len < 0) {
        RSA_DEBUG("%s failed", who);
        return FW_PK_BAD;
    }
    if (fwComparePKCS1(mode, md, data, dataLen, block.data(), len) != 0) {
        RSA_DEBUG("%s: different message signed", who);
        RSA_DEBUG("Decoded version:");
        hex_herror(block.data(), len);
        RSA_DEBUG("Should be:");
        hex_herror(data, dataLen);
        return FW_PK_BAD;
    }
    return 0;
}
