// Equality of names and values, the root-side test, look-ups and removals.
#include <gtest/gtest.h>

#include <openssl/objects.h>

#include <string>

#include "cert/cert_test_support.h"
#include "cert/dn/dn_compare.h"
#include "cert/dn/dn_flat.h"
#include "cert/dn/fwdn.h"

namespace {

// A one-RDN CN name holding the given AttributeValue (hex).
fwDN cn_holding(const std::string &value)
{
    static const char digits[] = "0123456789abcdef";
    // The length is the content's hex digits halved and written as two hex digits; for example
    // "abcd" with tag "04" gives "0402abcd".
    auto tlv = [&](const std::string &tag, const std::string &content) {
        size_t len = content.size() / 2;
        return tag + digits[len >> 4 & 15] + digits[len & 15] + content;
    };
    // From the inside out, the CN type and the value form one attribute, wrapped in a SET (the
    // RDN) and then in the Name SEQUENCE.
    Bytes der = unhex(tlv("30", tlv("31", tlv("30", "0603550403" + value))));
    return fwDN(der.data(), static_cast<int>(der.size()));
}

TEST(DnCompare, Equality)
{
    // Here equal is the expected return of Equal; == and != must agree with it.
    struct Case {
        fwDN a, b;
        int equal;
    } cases[] = {
        {fwDN("CN=Foo  Bar,O=x"), fwDN("cn=foo bar , o=X"), 1},
        {fwDN("CN=FooBar"), fwDN("CN=Foo Bar"), 0},
        {fwDN("CN=a+OU=b,O=c"), fwDN("OU=b+CN=a,O=c"), 1},
        {fwDN("CN=a+OU=b,O=c"), fwDN("CN=a,OU=b,O=c"), 0},
        {fwDN("CN=a,O=b"), fwDN("O=b,CN=a"), 0},
        {fwDN(""), fwDN(""), 1},
        {fwDN("CN=a"), fwDN(), 0},
        {fwDN(), fwDN(), 0},
        // Text values of any string types; case, blanks at the ends and
        // runs of blanks do not count.
        {cn_holding("130a41636d65202020496e63"), cn_holding("0c0861636d6520696e63"), 1},
        {cn_holding("0c03616263"), cn_holding("1e06006100620063"), 1},
        // Values are compared by length and bytes: a NUL byte does not end
        // them, and hex values match byte for byte.
        {cn_holding("0c0e676f6f642e636f6d002e6576696c"), fwDN("CN=good.com"), 0},
        {cn_holding("0c0e676f6f642e636f6d002e6576696c"), cn_holding("0c0e676f6f642e636f6d002e6576696c"), 1},
        {cn_holding("1c0400000061"), cn_holding("1c0400000041"), 0},
        {cn_holding("1c0400000061"), cn_holding("1c0400000061"), 1},
        {cn_holding("03020780"), cn_holding("1c0400000080"), 0},
        {cn_holding("0401 61"), cn_holding("040161"), 0},
    };
    // A default-built name equals nothing, not even another default-built name, while two names
    // parsed from empty text are equal.
    for (const Case &c : cases) {
        // GetStr can be null for a default-built name, so "-" is printed in its place.
        EXPECT_EQ(c.a.Equal(c.b), c.equal)
            << (c.a.GetStr() ? c.a.GetStr() : "-") << " / " << (c.b.GetStr() ? c.b.GetStr() : "-");
        EXPECT_EQ(c.a == c.b, c.equal == 1);
        EXPECT_EQ(c.a != c.b, c.equal != 1);
    }
}

// A name read once for many comparisons compares as the parsed names do.
TEST(DnCompare, ReadNamesCompareAsParsedNames)
{
    struct Case {
        const char *a, *b;
        int equal;
    } cases[] = {
        {"CN=Foo  Bar,O=x", "cn=foo bar , o=X", 1},
        {"CN=FooBar", "CN=Foo Bar", 0},
        {"CN=a+OU=b,O=c", "OU=b+CN=a,O=c", 1},
        {"CN=a+OU=b,O=c", "CN=a,OU=b,O=c", 0},
        {"CN=a,O=b", "O=b,CN=a", 0},
        {"CN=a,O=b", "CN=a,O=b,C=c", 0},
        // Each attribute of the first is looked for in the second.
        {"CN=a+CN=a", "CN=a+CN=b", 1},
        {"CN=a+CN=b", "CN=a+CN=a", 0},
        {"", "", 1},
        {"CN=a", "gw", 0},
        {"gw", "gw", 0},
        {nullptr, "CN=a", 0},
    };
    for (const Case &c : cases) {
        // fwDN_match_read parses the text once; comparing two such results must agree with
        // fwDN_cmp_strings on the same pair.
        fwDN_match a, b;
        fwDN_match_read(c.a, a);
        fwDN_match_read(c.b, b);
        EXPECT_EQ(fwDN_match_equal(a, b), c.equal) << (c.a ? c.a : "-") << " / " << c.b;
        EXPECT_EQ(fwDN_cmp_strings(c.a, c.b), c.equal) << (c.a ? c.a : "-") << " / " << c.b;
        // legal is set only for non-null text that fwDN_IsLegalDN accepts; text that is not a
        // legal name, such as "gw", never compares equal, not even to itself.
        EXPECT_EQ(a.legal, c.a && fwDN_IsLegalDN(c.a) == 1) << (c.a ? c.a : "-");
    }
}

TEST(DnCompare, RootSidePart)
{
    fwDN name("CN=a,O=b,C=c");
    // IsSub is 1 when the argument is the root-side tail of the name, ignoring case and blanks;
    // the empty name and the name itself count, and a longer name does not.
    EXPECT_EQ(name.IsSub(fwDN("O=b,C=c")), 1);
    EXPECT_EQ(name.IsSub(fwDN("o=B, c=C")), 1);
    EXPECT_EQ(name.IsSub(fwDN("CN=a,O=b")), 0);
    EXPECT_EQ(name.IsSub(fwDN("")), 1);
    EXPECT_EQ(name.IsSub(name), 1);
    EXPECT_EQ(name.IsSub(fwDN("X=1,CN=a,O=b,C=c")), 0);
    // A null name on either side gives 0 rather than a match.
    EXPECT_EQ(fwASN_NameSub(nullptr, name.GetName()->get()), 0);
    EXPECT_EQ(fwAsn_RdnEqual(name.GetName()->Rdn(0), nullptr), 0);
}

TEST(DnCompare, LookUpsAndRemovals)
{
    fwDN name("CN=gw,OU=u1,OU=u2,O=org");
    char buf[8];
    EXPECT_EQ(name.GetCN(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "gw");
    EXPECT_EQ(name.GetOU(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "u1") << "the most specific first";
    EXPECT_EQ(name.GetO(buf, 3), -1) << "org needs 4 bytes";
    EXPECT_EQ(name.GetO(buf, 4), 0);
    EXPECT_EQ(fwDN("O=a\\,b").GetO(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "a\\,b") << "in its text form";

    fwAsnOid ou(OBJ_nid2obj(NID_organizationalUnitName)), c(OBJ_nid2obj(NID_countryName));
    // IsContain returns 0 when some RDN holds the type, and -1 when none does, which includes the
    // empty name.
    EXPECT_EQ(name.IsContain(&ou), 0);
    EXPECT_EQ(name.IsContain(&c), -1);
    EXPECT_EQ(fwDN("").IsContain(&ou), -1);

    EXPECT_STREQ(name.GetStr(), "CN=gw,OU=u1,OU=u2,O=org");
    // Only one of the two OU RDNs is removed; the return is 1 when an RDN was removed and 0 when
    // none holds the type.
    EXPECT_EQ(name.RemoveOid(&ou), 1);
    EXPECT_STREQ(name.GetStr(), "CN=gw,OU=u1,O=org") << "from the root side; the text is made again";
    EXPECT_EQ(name.RemoveOid(&c), 0);
    EXPECT_EQ(name.RemoveCN(), 1);
    EXPECT_STREQ(name.GetStr(), "OU=u1,O=org");
    EXPECT_EQ(name.RemoveCN(), 0);
    // RemoveCN only takes a CN at the most specific end, the front of the text; here the CN is at
    // the root side, so nothing is removed.
    fwDN ordered("O=b,CN=a");
    EXPECT_EQ(ordered.RemoveCN(), 0);

    // result starts as "X=1" to show that it is overwritten.
    fwDN result("X=1");
    int all = -1;
    fwDN full("CN=a,OU=b,O=c");
    // Every RDN of the argument found in the name is removed, whatever its order or case; all
    // becomes 1 because each one was found.
    EXPECT_EQ(full.RemoveSubDN(fwDN("ou=B,CN=a"), result, all), 1);
    EXPECT_STREQ(result.GetStr(), "O=c");
    EXPECT_EQ(all, 1);
    // OU=b is removed but C=x is not found, so the call still returns 1 while all becomes 0.
    EXPECT_EQ(full.RemoveSubDN(fwDN("OU=b,C=x"), result, all), 1);
    EXPECT_STREQ(result.GetStr(), "CN=a,O=c");
    EXPECT_EQ(all, 0);
    all = 7;
    // With nothing removed, the call returns 0 and leaves both all and result untouched.
    EXPECT_EQ(fwDN("").RemoveSubDN(fwDN("CN=a"), result, all), 0);
    EXPECT_EQ(all, 7);
    EXPECT_STREQ(result.GetStr(), "CN=a,O=c");
}

TEST(DnCompare, SetCopyAndTheDerLimit)
{
    fwDN a("CN=a"), b("CN=b");
    const unsigned char *der = nullptr;
    int len = 0;
    ASSERT_EQ(a.DerEncode(&der, &len), 0);
    // Set copies b into a, and the encoding taken afterwards is made from the new name.
    EXPECT_EQ(a.Set(b), 0);
    EXPECT_STREQ(a.GetStr(), "CN=b");
    ASSERT_EQ(a.DerEncode(&der, &len), 0);
    EXPECT_EQ(hex(der, static_cast<size_t>(len)), "300c310a3008060355040313016"
                                                  "2");
    // Setting from a default-built name fails and leaves a with no name, so encoding then fails
    // too.
    EXPECT_EQ(a.Set(fwDN()), -1);
    EXPECT_EQ(a.GetName(), nullptr);
    EXPECT_EQ(a.DerEncode(&der, &len), -1);

    std::string big = "CN=" + std::string(4100, 'x');
    // A value of 4100 characters is too big to encode while one of 4000 fits, so the size limit
    // lies between the two.
    EXPECT_EQ(fwDN(big.c_str()).DerEncode(&der, &len), -1);
    std::string fits = "CN=" + std::string(4000, 'x');
    EXPECT_EQ(fwDN(fits.c_str()).DerEncode(&der, &len), 0);
}

} // namespace
