// What the extension sources share: the debug alias, the ASN.1 values of
// the extension types for the whole-buffer codec, the indent prefix and the
// text printers the Fprint and Herror forms are made from.
#pragma once

#include <string>

#include <openssl/x509v3.h>

#include "base/debug/debug_gate.h"
#include "cert/asn1/fwasn_value.h"
#include "cert/ext/fwExtension.h"

#define EXT_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// An extension value type: Name is the class, Value the structure, ITEM its
// template. Printing goes through the typed objects, not the values.
#define FWEXT_VALUE(Name, Value, ITEM)                                                                       \
    class Name : public fwAsnValue<Name, Value> {                                                            \
    public:                                                                                                  \
        using fwAsnValue::fwAsnValue;                                                                        \
        static constexpr const char *kTypeName = #Name;                                                      \
        static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(ITEM); }                                      \
        void PrintValue(fwAsnPrinter &, int) const override {}                                               \
    }

FWEXT_VALUE(fwext__BasicConstraints, BASIC_CONSTRAINTS, BASIC_CONSTRAINTS);
FWEXT_VALUE(fwext__BitString, ASN1_BIT_STRING, ASN1_BIT_STRING);
FWEXT_VALUE(fwext__ExtKeyUsage, EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE);
FWEXT_VALUE(fwext__GeneralNames, GENERAL_NAMES, GENERAL_NAMES);
FWEXT_VALUE(fwext__CrlDistPoints, CRL_DIST_POINTS, CRL_DIST_POINTS);
FWEXT_VALUE(fwext__OctetString, ASN1_OCTET_STRING, ASN1_OCTET_STRING);
FWEXT_VALUE(fwext__AuthorityKeyId, AUTHORITY_KEYID, AUTHORITY_KEYID);
FWEXT_VALUE(fwext__InfoAccess, AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS);
FWEXT_VALUE(fwext__Utf8String, ASN1_UTF8STRING, ASN1_UTF8STRING);
FWEXT_VALUE(fwext__IssuingDistPoint, ISSUING_DIST_POINT, ISSUING_DIST_POINT);

// The standard identifier of a TLS-library number, made once and kept
// until the process ends.
const fwAsnOid &fwext__oid(int nid);

// The indent prefix: as many tabs as indent, between 0 and cap.
std::string fwext__prefix(int indent, int cap = 127);
// The printout of an extension as written to a file (standard output when
// null) and as one debug line; nothing when it is empty.
void fwext__fprint(const fwExtension_imp &ext, FILE *file, int indent);
void fwext__herror(const fwExtension_imp &ext);
