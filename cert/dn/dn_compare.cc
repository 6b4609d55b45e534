// Comparing values, RDNs and names.
#include <openssl/objects.h>

#include <cctype>
#include <string>

#include "cert/dn/dn_compare.h"
#include "cert/dn/dn_text.h"
#include "cert/dn/fwdn.h"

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

// The value's comparable form; the OID is the caller's to fill. A missing
// value equals nothing.
fwDN_match_attr value_form(const ASN1_TYPE *value)
{
    fwDN_match_attr form;
    if (!value)
        return form;
    std::string bytes;
    form.usable = fwAvaOcts(value, bytes, form.hex) == 0;
    form.type = value->type;
    form.value = form.usable && !form.hex ? folded(bytes) : bytes;
    return form;
}

// Values without a text or hex form equal nothing; hex values compare
// their types and bytes, text values their folded texts.
bool values_equal(const fwDN_match_attr &a, const fwDN_match_attr &b)
{
    if (!a.usable || !b.usable || a.hex != b.hex)
        return false;
    return (!a.hex || a.type == b.type) && a.value == b.value;
}

// Every attribute of x has one in y with an equal OID and value.
bool read_attributes_matched(const std::vector<fwDN_match_attr> &x, const std::vector<fwDN_match_attr> &y)
{
    for (const fwDN_match_attr &a : x) {
        bool found = false;
        for (size_t j = 0; !found && j < y.size(); ++j)
            found = a.oid == y[j].oid && values_equal(a, y[j]);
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
    return values_equal(value_form(a), value_form(b)) ? 1 : 0;
}

void fwDN_match_read(const char *text, fwDN_match &out)
{
    out = fwDN_match();
    if (!text)
        return;
    fwDN dn(text);
    fwASN_Name *name = dn.GetName();
    if (!name)
        return;
    out.parsed = true;
    const char *shown = dn.GetStr();
    out.legal = shown && *shown;
    const FWASN_NAME *rdns = name->get();
    out.rdns.resize(static_cast<size_t>(sk_FWASN_RDN_num(rdns)));
    for (size_t i = 0; i < out.rdns.size(); ++i) {
        const FWASN_RDN *rdn = sk_FWASN_RDN_value(rdns, static_cast<int>(i));
        for (int j = 0; j < sk_FWASN_ATV_num(rdn); ++j) {
            const FWASN_ATV *atv = sk_FWASN_ATV_value(rdn, j);
            fwDN_match_attr attr = value_form(atv->value);
            attr.oid.assign(reinterpret_cast<const char *>(OBJ_get0_data(atv->type)), OBJ_length(atv->type));
            out.rdns[i].push_back(std::move(attr));
        }
    }
}

int fwDN_match_equal(const fwDN_match &a, const fwDN_match &b)
{
    if (!a.parsed || !b.parsed || a.rdns.size() != b.rdns.size())
        return 0;
    for (size_t i = 0; i < a.rdns.size(); ++i) {
        if (a.rdns[i].size() != b.rdns[i].size() || !read_attributes_matched(a.rdns[i], b.rdns[i]))
            return 0;
    }
    return 1;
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
