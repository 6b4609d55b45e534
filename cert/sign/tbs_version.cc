/*
 * Frees the old INTEGER before anything else, so version 0 returns with the field left absent.
 */
#include "cert/sign/internal/tbs_version.h"
#include "cert/asn1/internal/fwasn_field.h"

int sign__set_tbs_version(ASN1_INTEGER **field, int version)
{
    fwasn__set_field(*field, nullptr);
    if (version == 0)
        return 0;
    *field = ASN1_INTEGER_new();
    return *field && ASN1_INTEGER_set(*field, version) ? 0 : -1;
}
