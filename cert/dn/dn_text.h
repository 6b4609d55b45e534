// Distinguished names as text: keywords and OIDs, attribute values from and
// to text, the choice of string type, and a whole name as text.
//
// The text lists the RDNs from the most specific to the root, separated by
// ","; the attributes of a multi-valued RDN are joined by "+". Values are
// written with a backslash before "," "+" "=" newline "<" ">" "#" ";"; a
// value without a text form of its own (or, in ASCII mode, with a byte
// outside 0x20 to 0x7f, or holding a NUL byte) is "#" and hex.
#pragma once

#include <string>

#include <openssl/asn1.h>

#include "base/util/fwString.h"
#include "cert/asn1/fwasn_attrval.h"
#include "cert/asn1/fwasn_basic.h"
#include "cert/asn1/fwasn_name.h"

// The keyword table: CN, C, ST, O, OU, L, T, serialNumber, STREET, DC,
// Email, UID, principalName (compared without regard to case), or "OID."
// and a dotted form of 2 to 11 arcs (the first 0 to 2, the second below 40
// under 0 and 1, each within 64 bits). A new OID, or null.
fwAsnOid *fwDN_Str2OID(const char *keyword);
// The keyword of oid, or "OID." and its dotted form in a buffer that the
// next call overwrites.
const char *fwDN_OID2Str(const ASN1_OBJECT *oid);

// A new value for the attribute's text: an IA5String for emailAddress and
// domainComponent, a PrintableString when the text allows it, otherwise a
// TeletexString or UTF8String as the DirectoryString choice says. Null only
// when memory runs out.
fwASN_AttributeValue *fwStr2AttrVal(const fwAsnOid &oid, const char *text);
// The DirectoryString choice: 3 (UTF8String), or 0 (TeletexString) when the
// registry value "bc_DirectoryString_choiceID" under
// "SOFTWARE\Halvorn\Torvane" is 1. Read once per process.
int get_bc_ds_choiceID();

// One value as text; 0, or -1 when it has no text form.
int fwAvaStr(const ASN1_TYPE *value, fwString &out, bool ascii);
// The bytes that stand for a value and whether they are shown in hex
// (UniversalString, BIT STRING, BMPString of odd length, text holding a NUL
// byte); BMPString is converted to UTF-8. 0, or -1 without a text form
// (OCTET STRING, Extensions, OBJECT IDENTIFIER).
int fwAvaOcts(const ASN1_TYPE *value, std::string &bytes, int &hex);
// A whole name as text; 0, or -1 when a value has no text form.
int fwDN_Name2Str(const FWASN_NAME *name, fwString &out, bool ascii);
