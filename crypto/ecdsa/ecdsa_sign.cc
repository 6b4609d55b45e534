// ECDSA signatures and their checks, through the offload daemon when it is
// in use.
#include "crypto/ec/internal/ec_key_api.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "crypto/ecdsa/internal/ecdsa_debug.h"
#include "crypto/pk/internal/pk_output.h"
#include "crypto/pkcs1/internal/pkcs1_internal.h"
#include "crypto/pkcs1/pkcs1.h"
#include "crypto/viru/viru.h"

// Tries the offload daemon first, then falls back to the local library when the daemon is not used
// or its call returns nonzero. Signing returns 1 on success; verifying returns the library's or
// daemon's result, which callers read as 1 valid, 0 invalid, other values error.
int ecdsa_op_wrapper(int op, const unsigned char *data, int len, unsigned char *sig, int *sig_len,
                     const BIGNUM *kinv, const BIGNUM *r, EC_KEY *key, const hvBinBuf &cached_der)
{
    static const char who[] = "ecdsa_op_wrapper";
    if (op != ECDSA_OP_SIGN && op != ECDSA_OP_VERIFY) {
        ECDSA_DEBUG("%s: called with invalid operation %d", who, op);
        return op == ECDSA_OP_SIGN ? 0 : -1;
    }
    // A precomputed kinv and r can only be used by the local library, so their presence skips the
    // daemon.
    if (!kinv && !r && viru_should_use()) {
        hvBinBuf der;
        int nid = EC_GROUP_get_curve_name(eckey__group(key));
        // Signing uses the cached private DER when there is one. Otherwise the key is encoded:
        // private for signing, public for verifying.
        if (op == ECDSA_OP_SIGN && !cached_der.IsEmpty())
            der.Set(cached_der);
        else if (hvECDSA_to_buf(key, der, op == ECDSA_OP_SIGN, &nid) != 0) {
            ECDSA_ERROR("%s: hvECDSA_to_buf failed", who);
            return op == ECDSA_OP_SIGN ? 0 : -1;
        }
        int result = 0;
        if (op == ECDSA_OP_SIGN) {
            int out_len = 0;
            // *sig_len goes in as the output capacity and is replaced by the signature length only
            // when the daemon call succeeds.
            if (viru_ecdsa_sign(len, data, *sig_len, sig, &out_len, static_cast<int>(der.Len()), der.Data(),
                                nid, &result) == 0) {
                *sig_len = out_len;
                return result;
            }
        } else if (viru_ecdsa_verify(len, data, *sig_len, sig, static_cast<int>(der.Len()), der.Data(), nid,
                                     &result) == 0) {
            return result;
        }
    }
    if (op == ECDSA_OP_VERIFY)
        return eckey__verify(data, len, sig, *sig_len, key);
    // The library takes an unsigned length, so the capacity is copied in and the written length
    // copied back.
    unsigned int out_len = static_cast<unsigned int>(*sig_len);
    int rc = eckey__sign(data, len, sig, &out_len, kinv, r, key);
    *sig_len = static_cast<int>(out_len);
    return rc;
}

int hvECDSA_imp::Sign(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, unsigned char *out,
                      int outLen)
{
    return Sign(mode, md, in, inLen, out, outLen, nullptr, nullptr);
}

// Checks the key, its private part, the input and the output capacity (at least eckey__sig_size
// bytes) before signing. The bytes to sign come from pkcs1__signing_input, which may build them in
// info from mode and md. Returns the signature length, or an FW_PK code.
int hvECDSA_imp::Sign(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, unsigned char *out,
                      int outLen, const BIGNUM *kinv, const BIGNUM *r)
{
    static const char who[] = "hvECDSA_imp::Sign";
    if (!ok_) {
        ECDSA_DEBUG("%s: no usable key", who);
        return FW_PK_NO_KEY;
    }
    if (!HasPrivate()) {
        ECDSA_DEBUG("%s: the key has no private part", who);
        return FW_PK_UNSUPPORTED;
    }
    if (!in || inLen < 1) {
        ECDSA_DEBUG("%s: no data", who);
        return FW_PK_BAD_ARG;
    }
    int answer;
    if (!pk__output_fits(out, outLen, eckey__sig_size(key_.get()), "hvECDSA_imp::Sign length too short",
                         &answer))
        return answer;
    hvBinBuf info;
    const unsigned char *data = nullptr;
    int len = 0;
    int rc = pkcs1__signing_input(mode, md, in, inLen, info, &data, &len);
    if (rc == FW_PK_NO_DIGEST_INFO) {
        ECDSA_DEBUG("%s: no DigestInfo for digest type %d", who, static_cast<int>(md));
        return rc;
    }
    if (rc != 0) {
        ECDSA_DEBUG("%s: unsupported op %d", who, static_cast<int>(mode));
        return rc;
    }
    // sig_len enters as the buffer's capacity and leaves as the signature's length, which Sign
    // returns.
    int sig_len = outLen;
    rc = ecdsa_op_wrapper(ECDSA_OP_SIGN, data, len, out, &sig_len, kinv, r, key_.get(), der_);
    if (rc != 1) {
        ECDSA_DEBUG("%s: failed, rc is %d", who, rc);
        return FW_PK_FAILED;
    }
    return sig_len;
}

// The mode and digest type are ignored: data is checked against sig as given. A result of 1 maps
// to 0, 0 to FW_PK_BAD, and anything else to FW_PK_FAILED.
int hvECDSA_imp::Verify(fwPKop_type, fw_md_type, const unsigned char *data, int dataLen,
                        const unsigned char *sig, int sigLen)
{
    static const char who[] = "hvECDSA_imp::Verify";
    if (!ok_) {
        ECDSA_DEBUG("%s: error: badly initialized.", who);
        return FW_PK_NO_KEY;
    }
    if (sigLen < 0 || !sig || !data || dataLen <= 0) {
        ECDSA_DEBUG("%s: error: bad data.", who);
        return FW_PK_BAD_ARG;
    }
    int len = sigLen;
    // The wrapper shares one non-const signature parameter between signing and verifying, hence
    // the cast.
    int rc = ecdsa_op_wrapper(ECDSA_OP_VERIFY, data, dataLen, const_cast<unsigned char *>(sig), &len, nullptr,
                              nullptr, key_.get(), der_);
    if (rc == 1) {
        ECDSA_DEBUG("%s: verify succeeded!", who);
        return 0;
    }
    if (rc == 0) {
        ECDSA_DEBUG("%s: error: bad data.", who);
        return FW_PK_BAD;
    }
    ECDSA_DEBUG("%s: general error: %d", who, rc);
    return FW_PK_FAILED;
}

// An object without an implementation returns FW_PK_NO_KEY; otherwise the call, with its
// precomputed kinv and r, goes to hvECDSA_imp::Sign.
int hvECDSA::Sign(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, unsigned char *out,
                  int outLen, const BIGNUM *kinv, const BIGNUM *r)
{
    if (!imp_)
        return FW_PK_NO_KEY;
    return static_cast<hvECDSA_imp *>(imp_)->Sign(mode, md, in, inLen, out, outLen, kinv, r);
}
