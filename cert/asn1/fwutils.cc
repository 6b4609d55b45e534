// The templates and printed forms of the FWUTILS types.
#include "cert/asn1/fwutils.h"
#include "cert/asn1/internal/fwasn_items.h"
#include "cert/asn1/internal/fwasn_print.h"

// Each of the three fields prints void when missing. tbs and signature print as strings, quoted
// when they are printable text and in hex otherwise.
void fwASN_Signed::PrintValue(fwAsnPrinter &out, int indent) const
{
    fwasn__seq_open(out, indent);
    if (v_ && v_->tbs) {
        fwasn__field(out, indent, "tbs");
        fwasn__print_string(out, v_->tbs);
    } else {
        fwasn__void(out, indent, "tbs");
    }
    if (v_ && v_->signatureAlgorithm) {
        fwasn__field(out, indent, "signatureAlgorithm");
        // The algorithm is printed one level deeper, as a nested SEQUENCE holding its own
        // algorithm and parameters fields.
        fwasn__print_algor(out, v_->signatureAlgorithm, indent + 1);
    } else {
        fwasn__void(out, indent, "signatureAlgorithm");
    }
    if (v_ && v_->signature) {
        fwasn__field(out, indent, "signature");
        fwasn__print_string(out, v_->signature);
    } else {
        fwasn__void(out, indent, "signature");
    }
    fwasn__seq_close(out, indent);
}

// Each DN of the list prints as a full Name at the list element's indent.
void fwASN_DNList::PrintElem(fwAsnPrinter &out, const FWASN_NAME *elem, int indent)
{
    fwasn__print_name(out, elem, indent);
}

// Takes the structure as an argument, so it can print any FWASN_DNTIME and not only the one held.
// A null value prints an empty name list and a void time.
void fwASN_DNTime::PrintFields(fwAsnPrinter &out, const FWASN_DNTIME *value, int indent)
{
    fwasn__seq_open(out, indent);
    fwasn__field(out, indent, "dn");
    // The name goes one level deeper than its field, so its SEQUENCE/SET OF lines sit inside this
    // SEQUENCE.
    fwasn__print_name(out, value ? value->dn : nullptr, indent + 1);
    fwasn__field(out, indent, "time");
    fwasn__print_string(out, value ? value->time : nullptr);
    fwasn__seq_close(out, indent);
}

void fwASN_DNTime::PrintValue(fwAsnPrinter &out, int indent) const
{
    PrintFields(out, v_, indent);
}

// Answers to two names, so a look-up for "fwAsnInt" also finds this object.
fwAsnType *fwASN_CertType::GetType(const char *name)
{
    return name && (strcmp(name, "fwASN_CertType") == 0 || strcmp(name, "fwAsnInt") == 0) ? this : nullptr;
}

// Copies through this class's own assignment, so the result is a fwASN_CertType with every member
// copied.
fwAsnType *fwASN_CertType::Dup() const
{
    fwASN_CertType *c = new fwASN_CertType;
    *c = *this;
    return c;
}

// serialNumber and type print in decimal through a BIGNUM, and a missing one prints void. The dn
// is nested one level deeper.
void fwASN_CertDataElm::PrintFields(fwAsnPrinter &out, const FWASN_CERTDATAELM *value, int indent)
{
    fwasn__seq_open(out, indent);
    fwasn__field(out, indent, "serialNumber");
    fwasn__print_int(out, value ? value->serialNumber : nullptr);
    fwasn__field(out, indent, "dn");
    fwasn__print_name(out, value ? value->dn : nullptr, indent + 1);
    fwasn__field(out, indent, "type");
    fwasn__print_int(out, value ? value->type : nullptr);
    fwasn__seq_close(out, indent);
}

void fwASN_CertDataElm::PrintValue(fwAsnPrinter &out, int indent) const
{
    PrintFields(out, v_, indent);
}

// issuer and subject each print as a Name one level deeper than the SEQUENCE; a missing value
// prints both as empty lists.
void fwASN_IssuerAndSubject::PrintValue(fwAsnPrinter &out, int indent) const
{
    fwasn__seq_open(out, indent);
    fwasn__field(out, indent, "issuer");
    fwasn__print_name(out, v_ ? v_->issuer : nullptr, indent + 1);
    fwasn__field(out, indent, "subject");
    fwasn__print_name(out, v_ ? v_->subject : nullptr, indent + 1);
    fwasn__seq_close(out, indent);
}

// The templates stand last: their macros are not formatted.
// clang-format off
ASN1_SEQUENCE(FWASN_SIGNED) = {
    ASN1_SIMPLE(FWASN_SIGNED, tbs, FWASN_RAWANY),
    ASN1_SIMPLE(FWASN_SIGNED, signatureAlgorithm, X509_ALGOR),
    ASN1_SIMPLE(FWASN_SIGNED, signature, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(FWASN_SIGNED)

ASN1_ITEM_TEMPLATE(FWASN_DNLIST) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, DNList, FWASN_NAME)
ASN1_ITEM_TEMPLATE_END(FWASN_DNLIST)

ASN1_SEQUENCE(FWASN_DNTIME) = {
    ASN1_SIMPLE(FWASN_DNTIME, dn, FWASN_NAME),
    ASN1_SIMPLE(FWASN_DNTIME, time, ASN1_TIME),
} ASN1_SEQUENCE_END(FWASN_DNTIME)

ASN1_ITEM_TEMPLATE(FWASN_DNTIMECHAIN) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, DNTimeChain, FWASN_DNTIME)
ASN1_ITEM_TEMPLATE_END(FWASN_DNTIMECHAIN)

ASN1_SEQUENCE(FWASN_CERTDATAELM) = {
    ASN1_SIMPLE(FWASN_CERTDATAELM, serialNumber, ASN1_INTEGER),
    ASN1_SIMPLE(FWASN_CERTDATAELM, dn, FWASN_NAME),
    ASN1_SIMPLE(FWASN_CERTDATAELM, type, ASN1_INTEGER),
} ASN1_SEQUENCE_END(FWASN_CERTDATAELM)

ASN1_ITEM_TEMPLATE(FWASN_CERTDATALIST) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, CertDataList, FWASN_CERTDATAELM)
ASN1_ITEM_TEMPLATE_END(FWASN_CERTDATALIST)

ASN1_SEQUENCE(FWASN_ISSUERANDSUBJECT) = {
    ASN1_SIMPLE(FWASN_ISSUERANDSUBJECT, issuer, FWASN_NAME),
    ASN1_SIMPLE(FWASN_ISSUERANDSUBJECT, subject, FWASN_NAME),
} ASN1_SEQUENCE_END(FWASN_ISSUERANDSUBJECT)
