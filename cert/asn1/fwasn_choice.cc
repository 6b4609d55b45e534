// The CHOICE templates of AttributeValue and PrincipalName, and the raw ANY.
//
// A CHOICE of universal types is an ANY restricted to their tags: the value
// is decoded as the TLS library's ANY, which also collects constructed
// strings, after its identifier octet has been checked against the table.
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstring>

#include "cert/asn1/internal/fwasn_items.h"
#include "crypto/util/ossl_owner.h"

namespace {

const fwasn__alt attrval_alts[] = {
    {V_ASN1_T61STRING, "teletexString"},
    {V_ASN1_PRINTABLESTRING, "printableString"},
    {V_ASN1_UNIVERSALSTRING, "universalString"},
    {V_ASN1_UTF8STRING, "utf8String"},
    {V_ASN1_BMPSTRING, "bmpString"},
    {V_ASN1_IA5STRING, "ia5String"},
    {V_ASN1_OCTET_STRING, "octetString"},
    {V_ASN1_BIT_STRING, "bitString"},
    {V_ASN1_SEQUENCE, "extensions"},
    {V_ASN1_OBJECT, "identifier"},
};

const fwasn__alt principal_alts[] = {
    {V_ASN1_IA5STRING, "ia5String"},
    {-1, nullptr},
    {V_ASN1_UTF8STRING, "utf8String"},
};

const fwasn__choice &choice_of(const ASN1_ITEM *it)
{
    return *static_cast<const fwasn__choice *>(static_cast<const ASN1_EXTERN_FUNCS *>(it->funcs)->app_data);
}

int choice_new(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    return ASN1_item_ex_new(pval, ASN1_ITEM_rptr(ASN1_ANY));
}

void choice_free(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    ASN1_item_ex_free(pval, ASN1_ITEM_rptr(ASN1_ANY));
}

// A SEQUENCE value is the Extensions alternative and must decode as one.
bool holds_extensions(const ASN1_TYPE *value)
{
    const unsigned char *p = value->value.sequence->data;
    long len = value->value.sequence->length;
    OsslPtr<X509_EXTENSIONS> exts(d2i_X509_EXTENSIONS(nullptr, &p, len));
    return exts && p == value->value.sequence->data + len;
}

int choice_d2i(ASN1_VALUE **pval, const unsigned char **in, long len, const ASN1_ITEM *it, int tag, int,
               char opt, ASN1_TLC *ctx)
{
    const fwasn__choice &choice = choice_of(it);
    int id = len > 0 ? (*in)[0] : -1;
    // A CHOICE of untagged types cannot be tagged itself; the universal
    // tags of the table fit in the identifier octet.
    bool chosen = tag < 0 && id >= 0 && (id & 0xc0) == V_ASN1_UNIVERSAL && (id & 0x1f) != 0x1f &&
                  fwasn__choice_number(choice, id & 0x1f) >= 0;
    if (!chosen) {
        if (opt)
            return -1;
        ERR_raise(ERR_LIB_ASN1, ASN1_R_NO_MATCHING_CHOICE_TYPE);
        return 0;
    }
    if (ASN1_item_ex_d2i(pval, in, len, ASN1_ITEM_rptr(ASN1_ANY), -1, 0, 0, ctx) <= 0)
        return 0;
    const ASN1_TYPE *value = reinterpret_cast<const ASN1_TYPE *>(*pval);
    if (value->type == V_ASN1_SEQUENCE && !holds_extensions(value)) {
        ASN1_item_ex_free(pval, ASN1_ITEM_rptr(ASN1_ANY));
        ERR_raise(ERR_LIB_ASN1, ASN1_R_NESTED_ASN1_STRING);
        return 0;
    }
    return 1;
}

int choice_i2d(const ASN1_VALUE **pval, unsigned char **out, const ASN1_ITEM *it, int, int)
{
    const ASN1_TYPE *value = reinterpret_cast<const ASN1_TYPE *>(*pval);
    if (!value || fwasn__choice_number(choice_of(it), value->type) < 0)
        return -1;
    return ASN1_item_ex_i2d(pval, out, ASN1_ITEM_rptr(ASN1_ANY), -1, 0);
}

const ASN1_EXTERN_FUNCS attrval_funcs = {const_cast<fwasn__choice *>(&fwasn__attrval_choice),
                                         choice_new,
                                         choice_free,
                                         nullptr,
                                         choice_d2i,
                                         choice_i2d,
                                         nullptr,
                                         nullptr,
                                         nullptr};

const ASN1_EXTERN_FUNCS principal_funcs = {const_cast<fwasn__choice *>(&fwasn__principal_choice),
                                           choice_new,
                                           choice_free,
                                           nullptr,
                                           choice_d2i,
                                           choice_i2d,
                                           nullptr,
                                           nullptr,
                                           nullptr};

int raw_new(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    *pval = reinterpret_cast<ASN1_VALUE *>(ASN1_STRING_new());
    return *pval != nullptr;
}

// The library's free step of the item: the value it hands over is freed
// here, by hand, as the step's contract asks.
void raw_free(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    ASN1_STRING_free(reinterpret_cast<ASN1_STRING *>(*pval));
    *pval = nullptr;
}

// The value is checked by decoding it as an ANY; what is kept is the span
// of bytes that decode read.
int raw_d2i(ASN1_VALUE **pval, const unsigned char **in, long len, const ASN1_ITEM *, int tag, int, char opt,
            ASN1_TLC *ctx)
{
    if (tag >= 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_TAGGED_ANY);
        return 0;
    }
    const unsigned char *start = *in;
    ASN1_VALUE *any = nullptr;
    int r = ASN1_item_ex_d2i(&any, in, len, ASN1_ITEM_rptr(ASN1_ANY), -1, 0, opt, ctx);
    ASN1_item_ex_free(&any, ASN1_ITEM_rptr(ASN1_ANY));
    if (r <= 0)
        return r;
    ASN1_STRING *raw = reinterpret_cast<ASN1_STRING *>(*pval);
    if (!raw && !(raw = ASN1_STRING_new()))
        return 0;
    *pval = reinterpret_cast<ASN1_VALUE *>(raw);
    return ASN1_STRING_set(raw, start, static_cast<int>(*in - start));
}

int raw_i2d(const ASN1_VALUE **pval, unsigned char **out, const ASN1_ITEM *, int, int)
{
    const ASN1_STRING *raw = reinterpret_cast<const ASN1_STRING *>(*pval);
    if (!raw || raw->length <= 0)
        return -1;
    // The templates call with a null out to measure, else with a position.
    if (out && *out) {
        memcpy(*out, raw->data, static_cast<size_t>(raw->length));
        *out += raw->length;
    }
    return raw->length;
}

const ASN1_EXTERN_FUNCS raw_funcs = {nullptr, raw_new, raw_free, nullptr, raw_d2i,
                                     raw_i2d, nullptr, nullptr,  nullptr};

} // namespace

const fwasn__choice fwasn__attrval_choice = {attrval_alts, sizeof attrval_alts / sizeof attrval_alts[0]};
const fwasn__choice fwasn__principal_choice = {principal_alts,
                                               sizeof principal_alts / sizeof principal_alts[0]};

int fwasn__choice_number(const fwasn__choice &choice, int tag)
{
    for (int i = 0; i < choice.count; ++i)
        if (choice.alts[i].tag == tag)
            return i;
    return -1;
}

IMPLEMENT_EXTERN_ASN1(FWASN_ATTRVAL, V_ASN1_ANY, attrval_funcs)
IMPLEMENT_EXTERN_ASN1(FWASN_PRINCIPAL, V_ASN1_ANY, principal_funcs)
IMPLEMENT_EXTERN_ASN1(FWASN_RAWANY, V_ASN1_OTHER, raw_funcs)
