// The keyword table of DN texts and the "OID." dotted form.
#include <openssl/err.h>
#include <openssl/objects.h>

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cert/dn/dn_text.h"
#include "cert/dn/internal/dn_internal.h"

namespace {

struct Keyword {
    int nid;
    const char *keyword;
};

// Searched in this order both ways.
const Keyword kKeywords[] = {
    {NID_commonName, "CN"},
    {NID_countryName, "C"},
    {NID_stateOrProvinceName, "ST"},
    {NID_organizationName, "O"},
    {NID_organizationalUnitName, "OU"},
    {NID_localityName, "L"},
    {NID_title, "T"},
    {NID_serialNumber, "serialNumber"},
    {NID_streetAddress, "STREET"},
    {NID_domainComponent, "DC"},
    {NID_pkcs9_emailAddress, "Email"},
    {NID_userId, "UID"},
    {NID_ms_upn, "principalName"},
};

const int kMaxArcs = 11;

// The dotted form after "OID.": arcs of digits between single dots, a
// trailing dot allowed, at most 11 arcs, each within 64 bits; the first
// arc 0 to 2 and, under 0 and 1, the second below 40. The dotted text
// without a trailing dot, or empty after the parse error line.
std::string dotted_form(const char *text)
{
    std::string dotted;
    unsigned long long arcs[2] = {0, 0};
    int count = 0;
    const char *p = text;
    while (*p) {
        if (!isdigit(static_cast<unsigned char>(*p)) || count == kMaxArcs) {
            DN_DEBUG("fwNUM2OID: parse error at %s", p);
            return "";
        }
        unsigned long long arc = 0;
        const char *start = p;
        for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
            unsigned digit = static_cast<unsigned>(*p - '0');
            if (arc > (~0ULL - digit) / 10) {
                DN_DEBUG("fwNUM2OID: parse error at %s", start);
                return "";
            }
            arc = arc * 10 + digit;
        }
        if (count < 2)
            arcs[count] = arc;
        ++count;
        if (!dotted.empty())
            dotted += '.';
        dotted.append(start, static_cast<size_t>(p - start));
        if (*p == '.')
            ++p;
        else if (*p) {
            DN_DEBUG("fwNUM2OID: parse error at %s", p);
            return "";
        }
    }
    if (count < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) {
        DN_DEBUG("fwNUM2OID: parse error at %s", text);
        return "";
    }
    return dotted;
}

} // namespace

ASN1_OBJECT *fwdn__keyword_oid(const char *keyword)
{
    if (!keyword)
        return nullptr;
    for (const Keyword &k : kKeywords)
        if (strcasecmp(keyword, k.keyword) == 0)
            return OBJ_nid2obj(k.nid);
    if (strncasecmp(keyword, "OID.", 4) != 0) {
        DN_DEBUG("fwNUM2OID: parse error at %s", keyword);
        return nullptr;
    }
    std::string dotted = dotted_form(keyword + 4);
    if (dotted.empty())
        return nullptr;
    ASN1_OBJECT *oid = OBJ_txt2obj(dotted.c_str(), 1);
    if (!oid) {
        ERR_clear_error();
        DN_DEBUG("fwNUM2OID: parse error at %s", keyword + 4);
    }
    return oid;
}

fwAsnOid *fwDN_Str2OID(const char *keyword)
{
    ASN1_OBJECT *oid = fwdn__keyword_oid(keyword);
    if (!oid)
        return nullptr;
    fwAsnOid *out = new fwAsnOid;
    out->Replace(oid);
    return out;
}

void fwdn__append_keyword(std::string &out, const ASN1_OBJECT *oid)
{
    int nid = OBJ_obj2nid(oid);
    if (nid != NID_undef) {
        for (const Keyword &k : kKeywords) {
            if (k.nid == nid) {
                out += k.keyword;
                return;
            }
        }
    }
    char dotted[252];
    OBJ_obj2txt(dotted, sizeof dotted, oid, 1);
    out += "OID.";
    out += dotted;
}

const char *fwDN_OID2Str(const ASN1_OBJECT *oid)
{
    // One buffer for the process, as the interface promises its callers.
    static char text[256];
    std::string keyword;
    if (oid)
        fwdn__append_keyword(keyword, oid);
    snprintf(text, sizeof text, "%s", keyword.c_str());
    return text;
}
