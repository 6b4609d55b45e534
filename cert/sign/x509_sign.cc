// Signing a value into a Signed.
#include <utility>
#include <vector>

#include "base/debug/debug_gate.h"
#include "cert/asn1/fwasn_algid.h"
#include "cert/asn1/fwutils.h"
#include "cert/asn1/internal/fwasn_field.h"
#include "cert/der/fwasn_codec.h"
#include "cert/sign/sign_alg.h"
#include "cert/sign/x509_sign.h"

#define SIGN_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// The Signed of the tbs encoding, the algorithm and the signature, as DER in
// out; 0 or -1.
int encode_signed(const hvBinBuf &tbs, const fwAsnOid &algorithm, const std::vector<unsigned char> &sig,
                  hvBinBuf &out)
{
    fwASN_Signed value;
    OsslPtr<X509_ALGOR> id(fw_New_AlgID(algorithm, nullptr));
    if (!value.get() || !id || !ASN1_STRING_set(value->tbs, tbs.Data(), static_cast<int>(tbs.Len())) ||
        !ASN1_STRING_set(value->signature, sig.data(), static_cast<int>(sig.size())))
        return -1;
    fwasn__set_field(value->signatureAlgorithm, std::move(id));
    // A whole number of bytes: without this the encoder would drop trailing
    // zero bytes of the signature as unused bits.
    value->signature->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
    value->signature->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    return fwASN_EncodeBuf(value, out, 1);
}

// The steps of both signing calls; who names the caller in its lines.
int sign_value(const char *who, fwPubKey *key, const fwAsnType &tbs, fw_md_type md, hvBinBuf &out, bool spoil)
{
    if (!key) {
        SIGN_DEBUG("%s: no key", who);
        return -1;
    }
    int kind = key->algorithm();
    if (kind != FW_PK_ALG_RSA && kind != FW_PK_ALG_ECDSA) {
        SIGN_DEBUG("%s: curretnly work only for RSA and ECDSA (%d)", who, kind);
        return -1;
    }
    int flags = key->Flags();
    if (!(flags & FW_PK_FLAG_SIGN)) {
        SIGN_DEBUG("%s: Key cannot sign (flags = %x)", who, flags);
        return -1;
    }
    const fwAsnOid *algorithm = SignOID_By_MD(md, kind == FW_PK_ALG_ECDSA);
    if (!algorithm) {
        SIGN_DEBUG("%s: Cannot find sign OID (%d)", who, md);
        return -1;
    }
    hvBinBuf der;
    int rc = fwASN_EncodeBuf(tbs, der, 1);
    if (rc < 0) {
        SIGN_DEBUG("%s: cannot encode the value to sign", who);
        return rc;
    }
    unsigned char digest[HV_MD_MAX_SIZE];
    int digest_len = hv_md_hashbuf(der.Data(), der.Len(), digest, sizeof digest, md);
    if (digest_len < 0) {
        SIGN_DEBUG("%s: error digesting", who);
        return -1;
    }
    // ECDSA signs the digest itself, RSA its DigestInfo; a spoiled signature
    // is always made over the DigestInfo.
    fwPKop_type mode = kind == FW_PK_ALG_ECDSA && !spoil ? FW_PKOP_RAW : FW_PKOP_DIGEST_2;
    int size = key->Sign(mode, md, digest, digest_len, nullptr, 0);
    if (size < 0) {
        SIGN_DEBUG("%s: the key gives no signature size (%d)", who, size);
        return size;
    }
    std::vector<unsigned char> sig(static_cast<size_t>(size));
    int sig_len = key->Sign(mode, md, digest, digest_len, sig.data(), size);
    if (sig_len < 0) {
        SIGN_DEBUG("%s: signing failed (%d)", who, sig_len);
        return sig_len;
    }
    sig.resize(static_cast<size_t>(sig_len));
    if (spoil && !sig.empty())
        ++sig.back();
    if (encode_signed(der, *algorithm, sig, out) < 0) {
        SIGN_DEBUG("%s: cannot encode the signed value", who);
        return -1;
    }
    return 0;
}

} // namespace

int fwX509Sign(fwPubKey *key, const fwAsnType &tbs, fw_md_type md, hvBinBuf &out)
{
    return sign_value("fwX509Sign", key, tbs, md, out, false);
}

int invalidX509Sign(fwPubKey *key, const fwAsnType &tbs, fw_md_type md, hvBinBuf &out)
{
    return sign_value("invalidX509Sign", key, tbs, md, out, true);
}
