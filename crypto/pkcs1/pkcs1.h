// PKCS#1 v1.5 pieces of RSA and ECDSA signing (RFC 8017): the DER
// DigestInfo of a digest, the comparison of a verified block with the
// signed data, and block padding of types 0, 1 and 2.
#pragma once

#include <openssl/asn1.h>

#include "crypto/md/hv_md.h"
#include "crypto/pk/fwPubKey.h"

class hvBinBuf;

// SEQUENCE { AlgorithmIdentifier { the digest's OID, NULL }, OCTET STRING
// digest } in DER. The DER length, or -1 for an empty or null digest or a
// digest type without an object identifier (MD4 has none).
int hvPKCS1DigestInfo(const unsigned char *digest, int len, fw_md_type md, hvBinBuf &out);
// The digest's object identifier; null for MD4 and unassigned types.
const ASN1_OBJECT *HashOID_By_MD(fw_md_type md);
// The digest type of an equivalent object identifier; 3 when none is.
int MdType_By_MdOID(const ASN1_OBJECT *oid);

// Whether a block recovered from a signature matches the data under the
// mode: 0, FW_PK_BAD when it does not, FW_PK_LEN_MISMATCH for an empty block
// or a length mismatch, FW_PK_FAILED when the DigestInfo cannot be built.
int fwComparePKCS1(fwPKop_type mode, fw_md_type md, const unsigned char *data, int dataLen,
                   const unsigned char *block, int blockLen);

// Writes the k-byte block 00, type, padding, 00, data: padding of type 0 is
// zeros, of type 1 0xFF, of type 2 non-zero random bytes. 0, or -1 when the
// data leaves no room or the type is unknown.
int fwpkcs1pad(int type, const unsigned char *data, int n, unsigned char *out, int k);
// The length of the data in a k-byte block of the expected type, copied to
// out when out is not null; -2 for a wrong type byte or a missing separator,
// -1 for an unknown type or no data. Any padding length is accepted.
int fwpkcs1unpad(int type, unsigned char *out, const unsigned char *block, int k);
// The data, or its DigestInfo when wrap is set, padded into a k-byte block
// of the given type in out; 0 or -1.
int hvPKCS1Pad(hvBinBuf &out, int k, fw_md_type md, const unsigned char *data, int n, int type, int wrap);
