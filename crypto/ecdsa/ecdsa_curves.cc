// The curve table of ECDSA keys.
#include <openssl/obj_mac.h>

#include <cstring>

#include "crypto/ecdsa/hvECDSA.h"

// Ties a curve's short name, its library NID and a readable comment together for the lookups
// below.
struct Curve {
    const char *name;
    int nid;
    const char *comment;
};

// Three curves; a NID or name outside this table makes every lookup return null or 0.
static const Curve curves[] = {
    {"prime256v1", NID_X9_62_prime256v1, "X9.62/SECG curve over a 256 bit prime field"},
    {"secp384r1", NID_secp384r1, "NIST/SECG curve over a 384 bit prime field"},
    {"secp521r1", NID_secp521r1, "NIST/SECG curve over a 521 bit prime field"},
};

static const Curve *by_nid(int nid)
{
    for (const Curve &curve : curves)
        if (curve.nid == nid)
            return &curve;
    return nullptr;
}

const char *hvECDSA_curve_name(int nid)
{
    const Curve *curve = by_nid(nid);
    return curve ? curve->name : nullptr;
}

const char *hvECDSA_curve_comment(int nid)
{
    const Curve *curve = by_nid(nid);
    return curve ? curve->comment : nullptr;
}

// The match is exact and case-sensitive. A null name, or one not listed, returns 0.
int hvECDSA_curve_nid(const char *name)
{
    for (const Curve &curve : curves)
        if (name && strcmp(name, curve.name) == 0)
            return curve.nid;
    return 0;
}
