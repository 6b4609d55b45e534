// Verifying a Signed with a key.
#include "base/debug/debug_gate.h"
#include "cert/asn1/fwutils.h"
#include "cert/der/fwasn_codec.h"
#include "cert/sign/internal/sign_alg_internal.h"
#include "cert/sign/sign_alg.h"
#include "cert/sign/x509_sign.h"

#define VERIFY_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

int fw_VerifySigned(fwPubKey *key, const char *der, int len)
{
    fwASN_Signed value;
    if (fwASN_DecodeBuf(value, der, len) != 0) {
        VERIFY_DEBUG("fw_VerifySigned: Failed decoding of signed");
        return FW_SIGNED_UNDECODABLE;
    }
    int md = sign__md_of(value->signatureAlgorithm->algorithm);
    if (md == FW_SIGN_NO_DIGEST) {
        VERIFY_DEBUG("fw_VerifySigned: unsupported algorithm");
        return FW_SIGNED_UNSUPPORTED;
    }
    // The tbs exactly as received: tag, length and content.
    unsigned char digest[HV_MD_MAX_SIZE];
    int digest_len =
        hv_md_hashbuf(value->tbs->data, static_cast<unsigned>(value->tbs->length), digest, sizeof digest, md);
    if (digest_len < 0) {
        VERIFY_DEBUG("fw_VerifySigned: error digesting");
        return FW_SIGNED_UNSUPPORTED;
    }
    // Mode 2 for every kind: an ECDSA key verifies the digest as it is
    // whatever the mode, so its signatures made over the bare digest verify.
    const ASN1_BIT_STRING *sig = value->signature;
    int rc = fwPubKey_Verify(key, FW_PKOP_DIGEST_2, static_cast<fw_md_type>(md), digest, digest_len,
                             sig->data, sig->length);
    if (rc < 0) {
        VERIFY_DEBUG("fw_VerifySigned: the signature does not verify (%d)", rc);
        return FW_SIGNED_BAD_SIGNATURE;
    }
    return FW_SIGNED_VERIFIED;
}
