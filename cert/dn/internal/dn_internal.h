// What the sources of the DN folder share: their debug lines, the keyword
// table, values from text, and the text and comparison steps on the held
// Name.
#pragma once

#include <string>

#include <openssl/asn1.h>

#include "base/debug/debug_gate.h"
#include "cert/asn1/fwasn_name.h"
#include "crypto/util/ossl_owner.h"

class fwDN;

#define DN_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define DN_TOPIC(level, ...) TD_TOPIC_LINE("CERT", (level), 0, __VA_ARGS__)

// The OID of a keyword of the table or of an "OID." dotted form (a new
// object for the caller to free), or null after the parse error line.
ASN1_OBJECT *fwdn__keyword_oid(const char *keyword);
// Appends the keyword of oid: the table's, else "OID." and the dotted form.
void fwdn__append_keyword(std::string &out, const ASN1_OBJECT *oid);
// The value of an attribute built from its text (a new ASN1_TYPE), with
// the string type the attribute and the text call for; null when memory
// runs out.
ASN1_TYPE *fwdn__value_from_text(const ASN1_OBJECT *oid, const char *text, size_t len);
// Appends the text of one value (escaped, or "#" and hex); 0 or -1.
int fwdn__value_text(const ASN1_TYPE *value, std::string &out, bool ascii);
// The text of a whole name; 0 or -1 when a value has no text form.
int fwdn__name_text(const FWASN_NAME *name, std::string &out, bool ascii);

// A name, an RDN or an attribute assertion held apart from a DN is freed
// as its item.
inline void fwdn__name_free(FWASN_NAME *name)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(name), ASN1_ITEM_rptr(FWASN_NAME));
}
inline void fwdn__rdn_free(FWASN_RDN *rdn)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(rdn), ASN1_ITEM_rptr(FWASN_RDN));
}
inline void fwdn__atv_free(FWASN_ATV *atv)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(atv), ASN1_ITEM_rptr(FWASN_ATV));
}
NEXAL_OSSL_OWNER(FWASN_NAME, fwdn__name_free);
NEXAL_OSSL_OWNER(FWASN_RDN, fwdn__rdn_free);
NEXAL_OSSL_OWNER(FWASN_ATV, fwdn__atv_free);

// A new copy of the DN's name, for a field of an object being encoded;
// null when the DN holds no name or memory runs out.
OsslPtr<FWASN_NAME> fwdn__name_copy(const fwDN *dn);

// Test seam: forget the DirectoryString choice read from the registry.
void fwdn__reset_ds_choice();
