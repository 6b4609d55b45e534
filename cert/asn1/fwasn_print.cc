// The printed layout of the ASN.1 types. A SEQUENCE is framed by
// "SEQUENCE { " and "}", each field on a line of its own after its name; a
// SEQUENCE OF by "SEQUENCE/SET OF {" and " }"; a CHOICE shows the chosen
// alternative's name and value. Values of the TLS library's types show as
// numbers, dotted OIDs, quoted text or hex.
#include <openssl/bn.h>
#include <openssl/objects.h>

#include "cert/asn1/internal/fwasn_print.h"
#include "crypto/util/ossl_owner.h"

void fwasn__seq_open(fwAsnPrinter &out, int indent)
{
    out.Indent(indent);
    // The line ends right after the brace, so the first field's EndLine in fwasn__field adds no
    // blank line.
    out.Puts("SEQUENCE { \n");
}

void fwasn__seq_close(fwAsnPrinter &out, int indent)
{
    // Ends the last field's line only if text is left on it, then puts the brace at the opening
    // indent.
    out.EndLine();
    out.Indent(indent);
    out.Puts("}\n");
}

void fwasn__list_open(fwAsnPrinter &out, int indent)
{
    out.Indent(indent);
    out.Puts("SEQUENCE/SET OF {\n");
}

void fwasn__list_close(fwAsnPrinter &out, int indent)
{
    out.EndLine();
    // The space comes before the tabs, so a list's closing brace sits one space to the right of
    // its opener.
    out.Puts(" ");
    out.Indent(indent);
    out.Puts("}\n");
}

// The name is followed by spaces, and the value is printed on the same line; the EndLine first
// closes the previous field's line.
void fwasn__field(fwAsnPrinter &out, int indent, const char *name)
{
    out.EndLine();
    out.Indent(indent);
    out.Printf("  %s   ", name);
}

void fwasn__void(fwAsnPrinter &out, int indent, const char *name)
{
    out.EndLine();
    out.Indent(indent);
    out.Printf("  %s  -- void --\n", name);
}

void fwasn__print_int(fwAsnPrinter &out, const ASN1_INTEGER *value)
{
    // Goes through a BIGNUM so that an integer of any size prints in decimal; if either conversion
    // fails, void is printed instead.
    OsslPtr<BIGNUM> bn(value ? ASN1_INTEGER_to_BN(value, nullptr) : nullptr);
    OsslBytes<char> text(bn ? BN_bn2dec(bn.get()) : nullptr);
    out.Puts(text ? text.get() : "-- void --");
}

void fwasn__print_oid(fwAsnPrinter &out, const ASN1_OBJECT *value)
{
    char text[256];
    // With no_name set to 1, OBJ_obj2txt always gives the numeric dotted form and never a short
    // name.
    if (!value || OBJ_obj2txt(text, sizeof text, value, 1) <= 0) {
        out.Puts("-- void --");
        return;
    }
    out.Printf("{ %s }", text);
}

static bool is_text(int type)
{
    switch (type) {
    case V_ASN1_T61STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_UTCTIME:
    case V_ASN1_GENERALIZEDTIME:
        return true;
    default:
        return false;
    }
}

// A value is quoted only when its type is a text type and every byte lies in 0x20..0x7e; otherwise
// it is printed as hex. For example, a UTF8String holding c3 a9 prints as 'c3a9'H. An empty text
// string prints as "", because the check loop never runs.
void fwasn__print_string(fwAsnPrinter &out, const ASN1_STRING *value)
{
    if (!value) {
        out.Puts("-- void --");
        return;
    }
    const unsigned char *data = ASN1_STRING_get0_data(value);
    int len = ASN1_STRING_length(value);
    bool text = is_text(ASN1_STRING_type(value));
    for (int i = 0; text && i < len; ++i)
        text = data[i] >= 0x20 && data[i] < 0x7f;
    if (text) {
        out.Printf("\"%.*s\"", len, reinterpret_cast<const char *>(data));
        return;
    }
    out.Puts("'");
    for (int i = 0; i < len; ++i)
        out.Printf("%02x", data[i]);
    out.Puts("'H");
}

void fwasn__print_any(fwAsnPrinter &out, const ASN1_TYPE *value)
{
    if (!value) {
        out.Puts("-- void --");
        return;
    }
    switch (value->type) {
    case V_ASN1_NULL:
        out.Puts("NULL");
        return;
    case V_ASN1_BOOLEAN:
        out.Puts(value->value.boolean ? "TRUE" : "FALSE");
        return;
    case V_ASN1_OBJECT:
        fwasn__print_oid(out, value->value.object);
        return;
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED:
        fwasn__print_int(out, value->value.integer);
        return;
    // This branch reads the string member of the union, which holds the content for string types
    // and the whole encoding for SEQUENCE, SET and the rest.
    default:
        // Strings, and SEQUENCE, SET and other values as their encoding.
        fwasn__print_string(out, value->value.asn1_string);
    }
}

void fwasn__print_algor(fwAsnPrinter &out, const X509_ALGOR *value, int indent)
{
    fwasn__seq_open(out, indent);
    fwasn__field(out, indent, "algorithm");
    fwasn__print_oid(out, value ? value->algorithm : nullptr);
    if (value && value->parameter) {
        fwasn__field(out, indent, "parameters");
        fwasn__print_any(out, value->parameter);
    } else {
        fwasn__void(out, indent, "parameters");
    }
    fwasn__seq_close(out, indent);
}

void fwasn__print_choice(fwAsnPrinter &out, const fwasn__choice &choice, int number, const ASN1_TYPE *value,
                         int indent)
{
    // A number out of range, or one with no name in the table, prints nothing at all, not even a
    // void line.
    if (number < 0 || number >= choice.count || !choice.alts[number].name)
        return;
    if (!value) {
        fwasn__void(out, indent, choice.alts[number].name);
        return;
    }
    fwasn__field(out, indent, choice.alts[number].name);
    fwasn__print_any(out, value);
}

// Nesting runs Name at indent, each RDN at indent + 1 and each AttributeTypeAndValue SEQUENCE at
// indent + 2. An empty or null name prints only the outer open and close.
void fwasn__print_name(fwAsnPrinter &out, const FWASN_NAME *value, int indent)
{
    fwasn__list_open(out, indent);
    for (int i = 0; value && i < sk_FWASN_RDN_num(value); ++i) {
        const FWASN_RDN *rdn = sk_FWASN_RDN_value(value, i);
        fwasn__list_open(out, indent + 1);
        for (int j = 0; j < sk_FWASN_ATV_num(rdn); ++j) {
            const FWASN_ATV *atv = sk_FWASN_ATV_value(rdn, j);
            fwasn__seq_open(out, indent + 2);
            fwasn__field(out, indent + 2, "type");
            fwasn__print_oid(out, atv->type);
            fwasn__field(out, indent + 2, "value");
            fwasn__print_any(out, atv->value);
            fwasn__seq_close(out, indent + 2);
        }
        fwasn__list_close(out, indent + 1);
    }
    fwasn__list_close(out, indent);
}
