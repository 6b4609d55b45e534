// Building AlgorithmIdentifier values.
#include <utility>

#include "base/util/hvBinBuf.h"
#include "cert/asn1/fwasn_algid.h"
#include "cert/asn1/internal/asn1_debug.h"
#include "cert/asn1/internal/fwasn_field.h"
#include "crypto/util/ossl_owner.h"

// The parameters as the ANY the identifier holds: the value's encoding
// read back.
static ASN1_TYPE *parameters_of(const fwAsnType *params)
{
    // With no params the parameters are an ASN.1 NULL; null comes back only when that ANY cannot
    // be allocated.
    if (!params) {
        ASN1_TYPE *null = ASN1_TYPE_new();
        if (null)
            ASN1_TYPE_set(null, V_ASN1_NULL, nullptr);
        return null;
    }
    // Otherwise params is DER-encoded and parsed back as an ANY, so the identifier gets its own
    // copy; a failed encoding gives null.
    hvBinBuf der;
    if (params->BEnc(der) <= 0)
        return nullptr;
    const unsigned char *p = der.Data();
    return d2i_ASN1_TYPE(nullptr, &p, der.Len());
}

X509_ALGOR *fw_New_AlgID(const fwAsnOid &oid, const fwAsnType *params)
{
    // Each step runs only when the one before succeeded, so an empty OID, unencodable params or a
    // failed allocation all end at the null check below.
    OsslPtr<ASN1_OBJECT> algorithm(oid.get() && OBJ_length(oid.get()) > 0 ? OBJ_dup(oid.get()) : nullptr);
    OsslPtr<ASN1_TYPE> parameters(algorithm ? parameters_of(params) : nullptr);
    OsslPtr<X509_ALGOR> id(parameters ? X509_ALGOR_new() : nullptr);
    if (!id) {
        ASN_DEBUG("fw_New_AlgID: cannot build the algorithm identifier");
        return nullptr;
    }
    // The parts are moved into the identifier only once all three exist, and release hands it to
    // the caller.
    fwasn__set_field(id->algorithm, std::move(algorithm));
    fwasn__set_field(id->parameter, std::move(parameters));
    return id.release();
}
