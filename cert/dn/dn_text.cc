// Attribute values and whole names as text.
#include <string>

#include "cert/dn/dn_text.h"
#include "cert/dn/internal/dn_internal.h"

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\n';
}

// BMPString code units (big-endian 16 bits) as UTF-8, one to three bytes a
// unit; surrogates are not paired.
void bmp_to_utf8(const unsigned char *data, int len, std::string &out)
{
    for (int i = 0; i + 1 < len; i += 2) {
        unsigned u = static_cast<unsigned>(data[i]) << 8 | data[i + 1];
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xc0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3f));
        } else {
            out += static_cast<char>(0xe0 | u >> 12);
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (u & 0x3f));
        }
    }
}

void append_hex(std::string &out, const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    out += '#';
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
}

// A value the parser would not read back as written: empty, or with a
// blank at either end (the parser drops those unless they are quoted).
bool needs_quotes(const std::string &text)
{
    return text.empty() || is_blank(text.front()) || is_blank(text.back());
}

} // namespace

int fwAvaOcts(const ASN1_TYPE *value, std::string &bytes, int &hex)
{
    bytes.clear();
    hex = 0;
    if (!value)
        return -1;
    const ASN1_STRING *s = value->value.asn1_string;
    switch (value->type) {
    case V_ASN1_T61STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
        bytes.assign(reinterpret_cast<const char *>(s->data), static_cast<size_t>(s->length));
        break;
    case V_ASN1_UNIVERSALSTRING:
        bytes.assign(reinterpret_cast<const char *>(s->data), static_cast<size_t>(s->length));
        hex = 1;
        return 0;
    case V_ASN1_BMPSTRING:
        if (s->length % 2 != 0) {
            DN_DEBUG("fwBMPString2UTF8 odd length %d", s->length);
            bytes.assign(reinterpret_cast<const char *>(s->data), static_cast<size_t>(s->length));
            hex = 1;
            return 0;
        }
        bmp_to_utf8(s->data, s->length, bytes);
        break;
    case V_ASN1_BIT_STRING:
        DN_TOPIC(5, "fwAvaStr: choice type bitStringCid: %d", 7);
        if (!s) {
            DN_TOPIC(1, "fwAvaStr: invalid bitstring");
            return -1;
        }
        bytes.assign(reinterpret_cast<const char *>(s->data), static_cast<size_t>(s->length));
        hex = 1;
        return 0;
    default:
        DN_DEBUG("fwAvaStr: unknown choice type %d", value->type);
        return -1;
    }
    // Text holding a NUL byte is shown in hex: as text it would end there
    // and stand for another value.
    if (bytes.find('\0') != std::string::npos) {
        if (value->type == V_ASN1_BMPSTRING)
            bytes.assign(reinterpret_cast<const char *>(s->data), static_cast<size_t>(s->length));
        hex = 1;
    }
    return 0;
}

int fwdn__value_text(const ASN1_TYPE *value, std::string &out, bool ascii)
{
    std::string bytes;
    int hex = 0;
    if (fwAvaOcts(value, bytes, hex) != 0)
        return -1;
    for (size_t i = 0; ascii && !hex && i < bytes.size(); ++i)
        hex = static_cast<unsigned char>(bytes[i]) < 0x20 || static_cast<unsigned char>(bytes[i]) > 0x7f;
    if (hex) {
        append_hex(out, bytes);
        return 0;
    }
    for (char c : bytes) {
        switch (c) {
        case ',':
        case '+':
        case '=':
        case '\n':
        case '<':
        case '>':
        case '#':
        case ';':
            out += '\\';
            break;
        default:
            break;
        }
        out += c;
    }
    return 0;
}

int fwAvaStr(const ASN1_TYPE *value, fwString &out, bool ascii)
{
    std::string text;
    if (fwdn__value_text(value, text, ascii) != 0)
        return -1;
    out.Set(text.c_str(), static_cast<int>(text.size()));
    return 0;
}

int fwdn__name_text(const FWASN_NAME *name, std::string &out, bool ascii)
{
    out.clear();
    if (!name)
        return -1;
    std::string value;
    for (int i = sk_FWASN_RDN_num(name) - 1; i >= 0; --i) {
        const FWASN_RDN *rdn = sk_FWASN_RDN_value(name, i);
        if (i != sk_FWASN_RDN_num(name) - 1)
            out += ',';
        for (int j = 0; j < sk_FWASN_ATV_num(rdn); ++j) {
            const FWASN_ATV *atv = sk_FWASN_ATV_value(rdn, j);
            if (j > 0)
                out += '+';
            fwdn__append_keyword(out, atv->type);
            out += '=';
            value.clear();
            if (fwdn__value_text(atv->value, value, ascii) != 0)
                return -1;
            // So that the text reads back as the same name: quotes keep
            // blanks at the ends (and an empty value), and a leading double
            // quote is escaped so it does not open a quoted value.
            if (needs_quotes(value)) {
                out += '"';
                for (char c : value) {
                    if (c == '"')
                        out += '\\';
                    out += c;
                }
                out += '"';
            } else {
                if (value.front() == '"')
                    out += '\\';
                out += value;
            }
        }
    }
    return 0;
}

int fwDN_Name2Str(const FWASN_NAME *name, fwString &out, bool ascii)
{
    std::string text;
    if (fwdn__name_text(name, text, ascii) != 0)
        return -1;
    out.Set(text.c_str(), static_cast<int>(text.size()));
    return 0;
}
