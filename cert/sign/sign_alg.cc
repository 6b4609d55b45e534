// The signature-algorithm table.
#include "cert/sign/sign_alg.h"
#include "cert/sign/internal/sign_alg_internal.h"
#include "crypto/pk/fwPubKey.h"

namespace {

struct SignRow {
    const char *dotted;
    fw_md_type md;
    bool ecdsa;
};

// The order decides which identifier a digest maps to.
const SignRow kRows[] = {
    {"1.2.840.113549.1.1.4", FW_MD_MD5, false},     // md5WithRSAEncryption
    {"1.2.840.113549.1.1.5", FW_MD_SHA1, false},    // sha1WithRSAEncryption
    {"1.3.14.3.2.29", FW_MD_SHA1, false},           // sha-1WithRSAEncryption (OIW)
    {"1.2.840.113549.1.1.11", FW_MD_SHA256, false}, // sha256WithRSAEncryption
    {"1.2.840.113549.1.1.12", FW_MD_SHA384, false}, // sha384WithRSAEncryption
    {"1.2.840.113549.1.1.13", FW_MD_SHA512, false}, // sha512WithRSAEncryption
    {"1.2.840.10045.4.1", FW_MD_SHA1, true},        // ecdsa-with-SHA1
    {"1.2.840.10045.4.3.2", FW_MD_SHA256, true},    // ecdsa-with-SHA256
    {"1.2.840.10045.4.3.3", FW_MD_SHA384, true},    // ecdsa-with-SHA384
    {"1.2.840.10045.4.3.4", FW_MD_SHA512, true},    // ecdsa-with-SHA512
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

// The identifiers of the rows, made once on first use.
const fwAsnOid &row_oid(int row)
{
    static fwAsnOid oids[kRowCount];
    static const bool made = [] {
        for (int i = 0; i < kRowCount; ++i)
            oids[i].SetDotted(kRows[i].dotted);
        return true;
    }();
    (void)made;
    return oids[row];
}

// The first row whose identifier equals oid, or -1.
int row_of(const ASN1_OBJECT *oid)
{
    for (int i = 0; oid && i < kRowCount; ++i)
        if (row_oid(i).Is(oid))
            return i;
    return -1;
}

} // namespace

const fwAsnOid *SignOID_By_MD(fw_md_type md, bool ecdsa)
{
    for (int i = 0; i < kRowCount; ++i)
        if (kRows[i].md == md && kRows[i].ecdsa == ecdsa)
            return &row_oid(i);
    return nullptr;
}

int sign__md_of(const ASN1_OBJECT *oid)
{
    int row = row_of(oid);
    return row < 0 ? static_cast<int>(FW_SIGN_NO_DIGEST) : static_cast<int>(kRows[row].md);
}

int MdType_By_SignOID(const fwAsnOid &oid)
{
    return sign__md_of(oid.get());
}

int AlgType_By_SignOID(const fwAsnOid &oid)
{
    int row = row_of(oid.get());
    return row >= 0 && kRows[row].ecdsa ? FW_PK_ALG_ECDSA : FW_PK_ALG_RSA;
}
