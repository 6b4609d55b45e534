// Comparing values, RDNs and names.
#include <openssl/objects.h>

#include <cctype>
#include <string>

#include "cert/dn/dn_compare.h"
#include "cert/dn/dn_text.h"

namespace {

// Without blanks at the ends, runs of blanks as one, lower case.
std::string folded(const std::string &text)
{
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Every attribute of x has one in y with an equal OID and value.
bool attributes_matched(const FWASN_RDN *x, const FWASN_RDN *y)
{
    for (int i = 0; i < sk_FWASN_ATV_num(x); ++i) {
        const FWASN_ATV *a = sk_FWASN_ATV_value(x, i);
        bool found = false;
        for (int j = 0; !found && j < sk_FWASN_ATV_num(y); ++j) {
            const FWASN_ATV *b = sk_FWASN_ATV_value(y, j);
            found = OBJ_cmp(a->type, b->type) == 0 && fwAttrValEqual(a->value, b->value);
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace

int fwAttrValEqual(const ASN1_TYPE *a, const ASN1_TYPE *b)
{
    if (!a || !b)
        return 0;
    std::string bytes_a, bytes_b;
    int hex_a = 0, hex_b = 0;
    if (fwAvaOcts(a, bytes_a, hex_a) != 0 || fwAvaOcts(b, bytes_b, hex_b) != 0 || hex_a != hex_b)
        return 0;
    if (hex_a)
        return a->type == b->type && bytes_a == bytes_b;
    return folded(bytes_a) == folded(bytes_b);
}

int fwAsn_RdnEqual(const FWASN_RDN *x, const FWASN_RDN *y)
{
    if (!x || !y || sk_FWASN_ATV_num(x) != sk_FWASN_ATV_num(y))
        return 0;
    return attributes_matched(x, y) ? 1 : 0;
}

int fwASN_NameSub(const FWASN_NAME *n, const FWASN_NAME *p)
{
    if (!n || !p)
        return 0;
    int n_count = sk_FWASN_RDN_num(n), p_count = sk_FWASN_RDN_num(p);
    for (int i = 0; i < p_count; ++i) {
        if (i >= n_count)
            return 0;
        const FWASN_RDN *x = sk_FWASN_RDN_value(n, i);
        const FWASN_RDN *y = sk_FWASN_RDN_value(p, i);
        if (sk_FWASN_ATV_num(x) != sk_FWASN_ATV_num(y) || !attributes_matched(x, y))
            return 0;
    }
    return 1;
}

int fwASN_NameEqual(const FWASN_NAME *n, const FWASN_NAME *p)
{
    if (!n || !p || sk_FWASN_RDN_num(n) != sk_FWASN_RDN_num(p))
        return 0;
    return fwASN_NameSub(n, p);
}
