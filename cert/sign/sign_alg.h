// The signature algorithms the library signs and verifies with: each
// signature-algorithm object identifier with its digest and whether the key
// is ECDSA. The rows are searched in a fixed order, so a digest maps to one
// identifier (SHA-1 with RSA gives sha1WithRSAEncryption, never the OIW
// identifier, which is only recognised).
#pragma once

#include "cert/asn1/fwasn_basic.h"
#include "crypto/md/hv_md.h"

// What MdType_By_SignOID answers for an identifier in no row: 3 is no
// digest type, so every caller takes it as unsupported.
enum : int { FW_SIGN_NO_DIGEST = 3 };

// The identifier of the first row with digest md and that key kind; null
// when there is none. It lives as long as the process.
const fwAsnOid *SignOID_By_MD(fw_md_type md, bool ecdsa);
// The digest type of the first row with an equal identifier, or
// FW_SIGN_NO_DIGEST.
int MdType_By_SignOID(const fwAsnOid &oid);
// The key kind of the identifier: FW_PK_ALG_ECDSA for an ECDSA row,
// FW_PK_ALG_RSA for an RSA row and for an identifier in no row.
int AlgType_By_SignOID(const fwAsnOid &oid);
