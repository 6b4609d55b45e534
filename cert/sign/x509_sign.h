// Signing and verifying DER objects in the library's one generic way: the
// to-be-signed value is DER-encoded, digested, signed with a key object and
// wrapped in a Signed value (SEQUENCE { tbs, AlgorithmIdentifier, BIT
// STRING }), the outer shape of a certificate, a CRL and a PKCS#10 request.
#pragma once

#include "base/util/hvBinBuf.h"
#include "cert/asn1/fwasn_type.h"
#include "crypto/md/hv_md.h"
#include "crypto/pk/fwPubKey.h"

// Signs tbs with key (RSA or ECDSA, able to sign) over the digest md and
// puts the DER Signed into out. 0; -1 for a null key, another key kind, a
// key that cannot sign, a digest without a signature algorithm for the
// kind, or a failure to encode or digest; the key's negative result when it
// cannot sign.
int fwX509Sign(fwPubKey *key, const fwAsnType &tbs, fw_md_type md, hvBinBuf &out);
// The same, but every key kind signs a DigestInfo and the last byte of the
// signature is then increased by one: a Signed that does not verify, for
// certificates made to fail on purpose.
int invalidX509Sign(fwPubKey *key, const fwAsnType &tbs, fw_md_type md, hvBinBuf &out);

// Results of fw_VerifySigned.
enum : int {
    FW_SIGNED_VERIFIED = 0,
    FW_SIGNED_BAD_SIGNATURE = -1,
    FW_SIGNED_UNDECODABLE = -2,
    FW_SIGNED_UNSUPPORTED = -3, // unknown algorithm, or the digest failed
};

// Verifies the DER Signed of len bytes (all of them) with key.
int fw_VerifySigned(fwPubKey *key, const char *der, int len);
