// Extension lists made in the test from (OID, critical, DER value) rows, for
// the cases the openssl tool will not write.
#pragma once

#include <openssl/x509v3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cert/ext/fwExtensionsList.h"
#include "support/hex_bytes.h"

struct ExtRow {
    const char *oid;
    int critical;
    const char *der; // hex of extnValue
};

struct ExtsFree {
    void operator()(STACK_OF(X509_EXTENSION) * exts) const
    {
        sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
    }
};
using ExtsPtr = std::unique_ptr<STACK_OF(X509_EXTENSION), ExtsFree>;

inline ExtsPtr exts_of(const std::vector<ExtRow> &rows)
{
    ExtsPtr exts(sk_X509_EXTENSION_new_null());
    for (const ExtRow &row : rows) {
        Bytes der = unhex(row.der);
        ASN1_OBJECT *oid = OBJ_txt2obj(row.oid, 1);
        ASN1_OCTET_STRING *value = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(value, der.data(), static_cast<int>(der.size()));
        sk_X509_EXTENSION_push(exts.get(), X509_EXTENSION_create_by_OBJ(nullptr, oid, row.critical, value));
        ASN1_OBJECT_free(oid);
        ASN1_OCTET_STRING_free(value);
    }
    return exts;
}

inline std::string dotted(const ASN1_OBJECT *oid)
{
    if (!oid)
        return "";
    char text[128];
    OBJ_obj2txt(text, sizeof text, oid, 1);
    return text;
}

// The dotted OIDs of a list, front first.
inline std::vector<std::string> list_oids(const fwExtensionsList &list)
{
    std::vector<std::string> oids;
    for (const fwExtensionsList_item *item = list.First(); item; item = item->next)
        oids.push_back(dotted(item->oid.get()));
    return oids;
}

struct Oid : fwAsnOid {
    explicit Oid(const char *dotted_text) { SetDotted(dotted_text); }
};

// A long-lived OID of the dotted text.
inline const fwAsnOid *oid_of(const std::string &dotted_text)
{
    static std::map<std::string, std::unique_ptr<Oid>> oids;
    std::unique_ptr<Oid> &oid = oids[dotted_text];
    if (!oid)
        oid = std::make_unique<Oid>(dotted_text.c_str());
    return oid.get();
}
