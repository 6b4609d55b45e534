// Extension values in and out of the ASN.1 Extension, and the printing
// helpers every extension class uses.
#include "cert/der/fwasn_codec.h"
#include "cert/ext/fwExtension.h"
#include "cert/ext/internal/ext_internal.h"
#include "crypto/util/ossl_owner.h"

// Encodes value to DER, wraps the bytes in an OCTET STRING and sets the OID, data and critical
// flag on out. Returns -1 for a null out or OID, an encoding failure or any failed setter; in that
// case out may already hold some of the fields.
int fwComposeExtension(const fwAsnType &value, const fwAsnOid &oid, int critical, X509_EXTENSION *out)
{
    hvBinBuf der;
    if (!out || !oid.get() || fwASN_EncodeBuf(value, der, 1) != 0)
        return -1;
    OsslPtr<ASN1_OCTET_STRING> octets(ASN1_OCTET_STRING_new());
    int ok = octets && ASN1_OCTET_STRING_set(octets.get(), der.Data(), static_cast<int>(der.Len())) &&
             X509_EXTENSION_set_object(out, oid.get()) && X509_EXTENSION_set_data(out, octets.get()) &&
             X509_EXTENSION_set_critical(out, critical ? 1 : 0);
    return ok ? 0 : -1;
}

// Decodes the content bytes of the extension's extnValue into value and passes on the decoder's
// result; -1 when ext or its data is null.
int fwParseExtension(fwAsnType &value, const X509_EXTENSION *ext)
{
    const ASN1_OCTET_STRING *octets =
        ext ? X509_EXTENSION_get_data(const_cast<X509_EXTENSION *>(ext)) : nullptr;
    if (!octets)
        return -1;
    return fwASN_DecodeBuf(value, reinterpret_cast<const char *>(ASN1_STRING_get0_data(octets)),
                           ASN1_STRING_length(octets));
}

fwExtension *fwParseNoParse(X509_EXTENSION *, int &)
{
    TD_ERROR_LINE(0, "fwParseNoParse: should not be called");
    return nullptr;
}

std::string fwext__prefix(int indent, int cap)
{
    // Clamps indent to 0..cap: indent -2 gives no tabs, and indent 100 with cap 79 gives 79.
    return std::string(static_cast<size_t>(indent < 0 ? 0 : indent > cap ? cap : indent), '\t');
}

void fwext__fprint(const fwExtension_imp &ext, FILE *file, int indent)
{
    FwStream stream;
    ext.Sprint(&stream, indent);
    if (stream.Length() > 0)
        fputs(stream.GetBuf(), file ? file : stdout);
}

void fwext__herror(const fwExtension_imp &ext)
{
    if (!herror__gate())
        return;
    FwStream stream;
    ext.Sprint(&stream, 0);
    if (stream.Length() > 0)
        EXT_DEBUG("%s", stream.GetBuf());
}
