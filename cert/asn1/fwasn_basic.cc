// INTEGER, OBJECT IDENTIFIER and OCTET STRING values.
#include <openssl/objects.h>

#include "cert/asn1/fwasn_basic.h"
#include "cert/asn1/internal/fwasn_print.h"

void fwAsnInt::PrintValue(fwAsnPrinter &out, int) const
{
    fwasn__print_int(out, v_);
}

void fwAsnOid::PrintValue(fwAsnPrinter &out, int) const
{
    fwasn__print_oid(out, v_);
}

bool fwAsnOid::operator==(const fwAsnOid &other) const
{
    return Is(other.v_);
}

bool fwAsnOid::Is(const ASN1_OBJECT *oid) const
{
    // OBJ_cmp compares content, so two separately built objects of the same OID are equal; a
    // missing value on either side is never equal.
    return v_ && oid && OBJ_cmp(v_, oid) == 0;
}

bool fwAsnOid::SetDotted(const char *dotted)
{
    // The 1 makes OBJ_txt2obj accept only numeric dotted text, not names; on failure the held
    // value is left unchanged.
    ASN1_OBJECT *oid = dotted ? OBJ_txt2obj(dotted, 1) : nullptr;
    if (!oid)
        return false;
    Replace(oid);
    return true;
}

void fwAsnOcts::PrintValue(fwAsnPrinter &out, int) const
{
    fwasn__print_string(out, v_);
}
