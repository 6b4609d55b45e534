// DN helpers on plain texts.
#include <cstdio>
#include <cstring>
#include <string>

#include "cert/dn/dn_compare.h"
#include "cert/dn/dn_flat.h"
#include "cert/dn/internal/dn_internal.h"

namespace {

// A DN counts as legal only when it has a non-empty text form, so both an invalid DN (null text)
// and a DN without RDNs (empty text) are rejected.
bool legal(const fwDN &dn)
{
    const char *text = dn.GetStr();
    return text && *text;
}

// Copies text into out when it fits with its NUL.
bool copy_out(const char *text, char *out, int size)
{
    size_t len = strlen(text);
    // The text needs len + 1 bytes with its NUL. For example, "CN=a" needs a size of at least 5,
    // so a size of 4 fails. Callers reject a size below 1 before this cast.
    if (static_cast<size_t>(size) < len + 1)
        return false;
    memcpy(out, text, len + 1);
    return true;
}

} // namespace

int fwDN_IsLegalDN(const char *text)
{
    return text && legal(fwDN(text)) ? 1 : 0;
}

int fwDN_add_CN(const char *dn, const char *rdn, char *out, int size)
{
    if (!dn || !rdn || !out || size < 1)
        return -1;
    fwDN parsed(dn);
    if (!legal(parsed)) {
        DN_DEBUG("fwDN_add_CN: dn is illegal");
        return -1;
    }
    // The new RDN goes in front because the text lists the most specific RDN first. For example,
    // dn "O=x" and rdn "CN=a" give "CN=a,O=x". Parsing the joined text again checks the rdn's
    // syntax and normalises the whole result.
    std::string joined = std::string(rdn) + "," + parsed.GetStr();
    fwDN added(joined.c_str());
    if (!legal(added)) {
        DN_DEBUG("fwDN_add_CN: new dn is illegal");
        return -1;
    }
    if (!copy_out(added.GetStr(), out, size)) {
        DN_DEBUG("fwDN_add_CN: new_dn len is too short");
        return -1;
    }
    return 0;
}

int fwDN_remove_CN(const char *dn, char *out, int size)
{
    if (!dn || !out || size < 1)
        return -1;
    fwDN parsed(dn);
    if (!legal(parsed)) {
        DN_DEBUG("fwDN_remove_CN: dn_s is not dn");
        return -1;
    }
    // When the most specific RDN holds no commonName, nothing is removed, and the unchanged name
    // is still written to out.
    parsed.RemoveCN();
    // This fails when the DN held only the CN RDN, because the remaining name has no RDNs and so
    // its text is empty.
    if (!legal(parsed)) {
        DN_DEBUG("fwDN_remove_CN: no dn after remove cn");
        return -1;
    }
    if (!copy_out(parsed.GetStr(), out, size)) {
        DN_DEBUG("fwDN_remove_CN: new_dn  len is too short");
        return -1;
    }
    return 0;
}

int fwDN_CN_from_string(const char *text, char *out, int size)
{
    // An invalid DN has no RDNs, so GetCN finds nothing and returns -1.
    return text ? fwDN(text).GetCN(out, size) : -1;
}

int fwDN_OU_from_string(const char *text, char *out, int size)
{
    return text ? fwDN(text).GetOU(out, size) : -1;
}

int fwDN_cmp_strings(const char *a, const char *b)
{
    if (!a || !b)
        return 0;
    // Equal gives 0 when either text does not parse, so the result is 1 only for two valid, equal
    // names.
    return fwDN(a).Equal(fwDN(b));
}

int fwDN_contains_suffix(const char *text, const char *suffix)
{
    if (!text || !suffix)
        return -1;
    // IsSub returns 0 rather than -1 when either text does not parse.
    return fwDN(text).IsSub(fwDN(suffix));
}

const char *fwDN_GetStr(const fwDN *dn)
{
    return dn ? dn->GetStr() : nullptr;
}

void fwDN_Free(fwDN *dn)
{
    delete dn;
}

fwDN *fwDN_DER_Decode(const unsigned char *der, int len)
{
    if (!der || len < 1)
        return nullptr;
    fwDN *dn = new fwDN(der, len);
    // A null Name means the DER did not decode into a Name.
    if (!dn->GetName()) {
        DN_DEBUG("fwDN_DER_Decode: error decoding DN");
        delete dn;
        return nullptr;
    }
    return dn;
}

int testdn_cmain(int argc, char **argv)
{
    // Each argument is parsed, printed as text, and then parsed again from that text, to check
    // that the text form reads back as the same Name.
    for (int i = 1; i < argc; ++i) {
        printf("Testing %s\n", argv[i]);
        fwDN dn(argv[i]);
        if (!dn.GetName()) {
            puts("Error parsing\n");
            continue;
        }
        dn.GetName()->Print(stdout, 0);
        const char *text = dn.GetStr();
        printf("Converting back to string: %s\n", text ? text : "(null)");
        fwDN again(text);
        if (!again.GetName()) {
            puts("Error parsing");
            continue;
        }
        again.GetName()->Print(stdout, 0);
        text = again.GetStr();
        printf("Converting back to string: %s\n\n\n", text ? text : "(null)");
    }
    // Only exactly two arguments are compared, after both have been printed.
    if (argc == 3 && fwDN(argv[1]) == fwDN(argv[2]))
        puts("Strings equal");
    fflush(stdout);
    return 0;
}
