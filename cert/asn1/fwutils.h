// The types of the library's own module FWUTILS: a generic signed wrapper,
// lists of names, name-and-time pairs and certificate records. Every
// SEQUENCE element is mandatory and untagged; Name is the library's
// RDNSequence (fwasn_name.h), Time and AlgorithmIdentifier those of the
// TLS library.
//
//   Signed ::= SEQUENCE { tbs ANY, signatureAlgorithm AlgorithmIdentifier,
//                         signature BIT STRING }
//   DNList ::= SEQUENCE OF Name
//   DNTime ::= SEQUENCE { dn Name, time Time }
//   DNTimeChain ::= SEQUENCE OF DNTime
//   CertType ::= INTEGER
//   CertDataElm ::= SEQUENCE { serialNumber INTEGER, dn Name, type CertType }
//   CertDataList ::= SEQUENCE OF CertDataElm
//   IssuerAndSubject ::= SEQUENCE { issuer Name, subject Name }
#pragma once

#include <openssl/asn1t.h>
#include <openssl/x509.h>

#include "cert/asn1/fwasn_basic.h"
#include "cert/asn1/fwasn_list.h"
#include "cert/asn1/fwasn_name.h"

struct FWASN_SIGNED {
    ASN1_STRING *tbs; // the complete encoding read: tag, length and content
    X509_ALGOR *signatureAlgorithm;
    ASN1_BIT_STRING *signature;
};

struct FWASN_DNTIME {
    FWASN_NAME *dn;
    ASN1_TIME *time;
};

struct FWASN_CERTDATAELM {
    ASN1_INTEGER *serialNumber;
    FWASN_NAME *dn;
    ASN1_INTEGER *type;
};

struct FWASN_ISSUERANDSUBJECT {
    FWASN_NAME *issuer;
    FWASN_NAME *subject;
};

DEFINE_STACK_OF(FWASN_NAME)
DEFINE_STACK_OF(FWASN_DNTIME)
DEFINE_STACK_OF(FWASN_CERTDATAELM)
typedef STACK_OF(FWASN_NAME) FWASN_DNLIST;
typedef STACK_OF(FWASN_DNTIME) FWASN_DNTIMECHAIN;
typedef STACK_OF(FWASN_CERTDATAELM) FWASN_CERTDATALIST;

DECLARE_ASN1_ITEM(FWASN_SIGNED)
DECLARE_ASN1_ITEM(FWASN_DNLIST)
DECLARE_ASN1_ITEM(FWASN_DNTIME)
DECLARE_ASN1_ITEM(FWASN_DNTIMECHAIN)
DECLARE_ASN1_ITEM(FWASN_CERTDATAELM)
DECLARE_ASN1_ITEM(FWASN_CERTDATALIST)
DECLARE_ASN1_ITEM(FWASN_ISSUERANDSUBJECT)

class fwASN_Signed : public fwAsnValue<fwASN_Signed, FWASN_SIGNED> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "fwASN_Signed";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWASN_SIGNED); }
    void PrintValue(fwAsnPrinter &out, int indent) const override;
};

class fwASN_DNList : public fwAsnList<fwASN_DNList, FWASN_DNLIST, FWASN_NAME> {
public:
    static constexpr const char *kTypeName = "fwASN_DNList";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWASN_DNLIST); }
    static const ASN1_ITEM *ElemItem() { return ASN1_ITEM_rptr(FWASN_NAME); }
    static void PrintElem(fwAsnPrinter &out, const FWASN_NAME *elem, int indent);
};

class fwASN_DNTime : public fwAsnValue<fwASN_DNTime, FWASN_DNTIME> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "fwASN_DNTime";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWASN_DNTIME); }
    void PrintValue(fwAsnPrinter &out, int indent) const override;
    static void PrintFields(fwAsnPrinter &out, const FWASN_DNTIME *value, int indent);
};

class fwASN_DNTimeChain : public fwAsnList<fwASN_DNTimeChain, FWASN_DNTIMECHAIN, FWASN_DNTIME> {
public:
    static constexpr const char *kTypeName = "fwASN_DNTimeChain";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWASN_DNTIMECHAIN); }
    static const ASN1_ITEM *ElemItem() { return ASN1_ITEM_rptr(FWASN_DNTIME); }
    static void PrintElem(fwAsnPrinter &out, const FWASN_DNTIME *elem, int indent)
    {
        fwASN_DNTime::PrintFields(out, elem, indent);
    }
};

// An INTEGER that also answers to the name "fwAsnInt".
class fwASN_CertType : public fwAsnInt {
public:
    const char *TypeName() const override { return "fwASN_CertType"; }
    fwAsnType *GetType(const char *name) override;
    fwAsnType *Clone() const override { return new fwASN_CertType; }
    fwAsnType *Dup() const override;
};

class fwASN_CertDataElm : public fwAsnValue<fwASN_CertDataElm, FWASN_CERTDATAELM> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "fwASN_CertDataElm";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWASN_CERTDATAELM); }
    void PrintValue(fwAsnPrinter &out, int indent) const override;
    static void PrintFields(fwAsnPrinter &out, const FWASN_CERTDATAELM *value, int indent);
};

class fwASN_CertDataList : public fwAsnList<fwASN_CertDataList, FWASN_CERTDATALIST, FWASN_CERTDATAELM> {
public:
    static constexpr const char *kTypeName = "fwASN_CertDataList";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWASN_CERTDATALIST); }
    static const ASN1_ITEM *ElemItem() { return ASN1_ITEM_rptr(FWASN_CERTDATAELM); }
    static void PrintElem(fwAsnPrinter &out, const FWASN_CERTDATAELM *elem, int indent)
    {
        fwASN_CertDataElm::PrintFields(out, elem, indent);
    }
};

class fwASN_IssuerAndSubject : public fwAsnValue<fwASN_IssuerAndSubject, FWASN_ISSUERANDSUBJECT> {
public:
    using fwAsnValue::fwAsnValue;
    static constexpr const char *kTypeName = "fwASN_IssuerAndSubject";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(FWASN_ISSUERANDSUBJECT); }
    void PrintValue(fwAsnPrinter &out, int indent) const override;
};
