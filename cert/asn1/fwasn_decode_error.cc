// The failure line of a decode. The TLS library's decoder says why it
// stopped (its reason) and in which element of which type (the error data
// "Field=..., Type=..."); the headers of the bytes tell a missing or
// mistagged element from one whose content failed. Together they give the
// line the content decoder of the type writes.
#include <openssl/err.h>

#include <cstring>
#include <string>

#include "cert/asn1/internal/asn1_debug.h"

namespace {

enum class Kind { Sequence, List, Choice, Other };

struct Cause {
    int reason = 0;    // the first reason of the queue: where decoding stopped
    std::string field; // the element of the type itself that failed, if named
};

// The earliest reason on the queue, and the field that the entries name for
// the type sname. Empties the queue.
Cause read_queue(const char *sname)
{
    Cause cause;
    const std::string own = std::string("Type=") + sname;
    const char *data = nullptr;
    int flags = 0;
    unsigned long e;
    while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0) {
        if (cause.reason == 0)
            cause.reason = ERR_GET_REASON(e);
        if (!(flags & ERR_TXT_STRING) || !data)
            continue;
        // Nested failures append "Field=<name>, Type=<type>" level by level.
        std::string text(data);
        size_t at = text.rfind(own);
        if (at == std::string::npos || at + own.size() != text.size() || cause.field.size())
            continue;
        size_t f = text.rfind("Field=", at);
        if (f != std::string::npos) {
            size_t end = text.find(',', f);
            cause.field = text.substr(f + 6, end == std::string::npos ? std::string::npos : end - f - 6);
        }
    }
    return cause;
}

Kind kind_of(const ASN1_ITEM *item)
{
    if (item->itype == ASN1_ITYPE_SEQUENCE || item->itype == ASN1_ITYPE_NDEF_SEQUENCE)
        return Kind::Sequence;
    if (item->itype == ASN1_ITYPE_EXTERN && item->utype == V_ASN1_ANY)
        return Kind::Choice;
    if (item->itype == ASN1_ITYPE_PRIMITIVE && item->templates &&
        (item->templates->flags & (ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_SET_OF)))
        return Kind::List;
    return Kind::Other;
}

// The universal tag an element of the template must carry; -1 when any tag
// may stand there (ANY, CHOICE, tagged or multi-type elements).
int expected_tag(const ASN1_TEMPLATE *tt)
{
    if (tt->flags & ASN1_TFLG_TAG_MASK)
        return -1;
    if (tt->flags & ASN1_TFLG_SEQUENCE_OF)
        return V_ASN1_SEQUENCE;
    if (tt->flags & ASN1_TFLG_SET_OF)
        return V_ASN1_SET;
    const ASN1_ITEM *item = tt->item();
    switch (item->itype) {
    case ASN1_ITYPE_PRIMITIVE:
        if (item->templates)
            return expected_tag(item->templates);
        return item->utype == V_ASN1_ANY ? -1 : static_cast<int>(item->utype);
    case ASN1_ITYPE_SEQUENCE:
    case ASN1_ITYPE_NDEF_SEQUENCE:
        return V_ASN1_SEQUENCE;
    case ASN1_ITYPE_EXTERN:
        return item->utype == V_ASN1_ANY ? -1 : static_cast<int>(item->utype);
    default:
        return -1;
    }
}

// One header at p within end; false when it cannot be read. An indefinite
// length leaves len at -1.
bool header(const unsigned char *&p, const unsigned char *end, long &len, int &tag, int &cls)
{
    if (p >= end)
        return false;
    int r = ASN1_get_object(&p, &len, &tag, &cls, end - p);
    if (r & 0x80)
        return false;
    if (r == (V_ASN1_CONSTRUCTED | 1))
        len = -1;
    return true;
}

enum class Finding { Length, Eoc, Missing, Discrepancy, BadTag, Content };

// What the headers say about the value at p: whether its own header, an
// element's header or tag, or the count of its content bytes is wrong.
Finding inspect(const ASN1_ITEM *item, Kind kind, const unsigned char *p, long len, int reason)
{
    const unsigned char *end = p + len;
    long clen;
    int tag, cls;
    if (!header(p, end, clen, tag, cls))
        return Finding::Length;
    if (clen < 0)
        return reason == ASN1_R_MISSING_EOC || reason == ASN1_R_UNEXPECTED_EOC ? Finding::Eoc
                                                                               : Finding::Content;
    const unsigned char *cend = p + clen;
    if (kind == Kind::List) {
        while (p < cend) {
            if (!header(p, cend, clen, tag, cls))
                return Finding::Length;
            if (tag != V_ASN1_SEQUENCE || cls != V_ASN1_UNIVERSAL)
                return Finding::BadTag;
            if (clen < 0)
                return Finding::Content;
            p += clen;
        }
        return Finding::Content;
    }
    for (long i = 0; i < item->tcount; ++i) {
        if (p >= cend)
            return Finding::Missing;
        int want = expected_tag(&item->templates[i]);
        if (!header(p, cend, clen, tag, cls))
            return Finding::Length;
        if (want >= 0 && (tag != want || cls != V_ASN1_UNIVERSAL))
            return Finding::Missing;
        if (clen < 0)
            return Finding::Content;
        p += clen;
    }
    return p != cend ? Finding::Discrepancy : Finding::Content;
}

} // namespace

void fwasn__decode_failed(const ASN1_ITEM *item, const char *type, const unsigned char *p, long len,
                          size_t offset)
{
    Cause cause = read_queue(item->sname);
    Kind kind = kind_of(item);
    int off = static_cast<int>(offset);
    if (kind == Kind::Choice) {
        if (cause.reason == ASN1_R_NO_MATCHING_CHOICE_TYPE)
            ASN_DEBUG("%s::BDecContent ERROR - unexpected tag in CHOICE offset = %d", type, off);
        else
            ASN_DEBUG("%s::BDecContent: attempt to decoded value Content failed", type);
        ERR_clear_error();
        return;
    }
    if (kind == Kind::Other) {
        ASN_DEBUG("%s::BDec ERROR - %s offset = %d", type,
                  cause.reason ? ERR_reason_error_string(ERR_PACK(ERR_LIB_ASN1, 0, cause.reason))
                               : "no value",
                  off);
        ERR_clear_error();
        return;
    }
    switch (inspect(item, kind, p, len, cause.reason)) {
    case Finding::Length:
        ASN_DEBUG("%s::BDecContent: attempt to decoded length failed", type);
        break;
    case Finding::Eoc:
        ASN_DEBUG("%s::BDecContent: attempt to decoded Eoc failed", type);
        break;
    case Finding::Missing:
        ASN_DEBUG("%s::BDecContent ERROR - SEQUENCE is missing non-optional elmt. offset = %d", type, off);
        break;
    case Finding::Discrepancy:
        ASN_DEBUG("%s::BDecContent ERROR - Length discrepancy on sequence. offset = %d", type, off);
        break;
    case Finding::BadTag:
        ASN_DEBUG("%s::BDecContent Unexpected Tag", type);
        break;
    case Finding::Content:
        if (kind == Kind::List)
            ASN_DEBUG("%s::BDecContent: attempt to decoded contnet failed", type);
        else if (cause.reason == ASN1_R_MISSING_EOC || cause.reason == ASN1_R_UNEXPECTED_EOC)
            ASN_DEBUG("%s::BDecContent: attempt to decoded Eoc failed", type);
        else
            ASN_DEBUG("%s::BDecContent: attempt to decoded %s Content failed", type,
                      cause.field.empty() ? "value" : cause.field.c_str());
        break;
    }
    ERR_clear_error();
}
