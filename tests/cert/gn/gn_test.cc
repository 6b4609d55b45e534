// General names: the kinds decoded names give, their texts, equality, the
// list operations, the DER of a list and the printed forms.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <string>

#include "cert/asn1/fwasn_oids.h"
#include "cert/cert_test_support.h"
#include "cert/gn/fwgn.h"

namespace {

// The GENERAL_NAME is freed right after the wrapper is built, and the tests go on using the
// wrapper. So these tests depend on the wrapper keeping nothing that points into gn.
std::unique_ptr<fwGeneralName> decoded(const std::string &der_hex)
{
    Bytes der = unhex(der_hex);
    const unsigned char *p = der.data();
    GENERAL_NAME *gn = d2i_GENERAL_NAME(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_NE(gn, nullptr) << der_hex;
    auto name = std::make_unique<fwGeneralName>(gn);
    GENERAL_NAME_free(gn);
    return name;
}

TEST(GeneralName, KindsAndTextsOfDecodedNames)
{
    struct Case {
        const char *der;
        fwGNtype kind;
        const char *text;
    } cases[] = {
        {"87040a000001", fwGN_IP, "10.0.0.1"},
        {"87080102030405060708", fwGN_INVALID, ""},
        {"871020010db8000000000000000000000001", fwGN_IP6, "2001:db8::1"},
        {"81036140" "62", fwGN_EMAIL, "a@b"},
        {"8208676f6f642e636f6d", fwGN_DNS, "good.com"},
        {"820e676f6f642e636f6d002e6576696c", fwGN_INVALID, ""},
        {"8608687474703a2f2f78", fwGN_URI, "http://x"},
        {"a40e300c310a30080603550403130161", fwGN_DN, "CN=a"},
        {"a013060a2b060104018237140203a005160375407" "8", fwGN_OTHER_NAME, "principalName: u@x"},
        {"a013060a2b060104018237140203a0050c0375407" "8", fwGN_OTHER_NAME, "principalName: u@x"},
        {"a013060a2b060104018237140203a005130375407" "8", fwGN_INVALID, ""},
        {"a00c06032a0304a0050c03754078", fwGN_INVALID, ""},
        {"88032a0304", fwGN_INVALID, ""},
    };
    // Malformed or unsupported names still give a wrapper. They report fwGN_INVALID with an empty
    // text rather than a null object.
    for (const Case &c : cases) {
        auto name = decoded(c.der);
        EXPECT_EQ(name->GetType(), c.kind) << c.der;
        EXPECT_STREQ(name->GetStr().getstr(), c.text) << c.der;
    }
    auto upn = decoded("a013060a2b060104018237140203a0050c03754078");
    // The pointer itself is compared, so GetOtherOid must return the same shared OID object that
    // id_ms_user_principal_name returns.
    EXPECT_EQ(upn->GetOtherOid(), &id_ms_user_principal_name());
    auto ip = decoded("87040a000001");
    // GetIP gives the address in network byte order, hence the htonl on the expected value.
    EXPECT_EQ(ip->GetIP(), htonl(0x0a000001));
    inx_addr_hvt addr = ip->GetIPAddr();
    EXPECT_EQ(addr.type, XADDR_IPV4);
    // A name that is not an address still answers GetIPAddr, with type XADDR_NONE.
    EXPECT_EQ(decoded("8208676f6f642e636f6d")->GetIPAddr().type, XADDR_NONE);
}

TEST(GeneralName, ConstructorsAndCopies)
{
    EXPECT_EQ(fwGeneralName(fwGN_DNS, "x.example", 9).GetType(), fwGN_DNS);
    // A directory name cannot be built from text with this constructor; it gives an invalid name.
    EXPECT_EQ(fwGeneralName(fwGN_DN, "x", 1).GetType(), fwGN_INVALID);
    // The length 14 takes in the embedded zero byte, and a DNS name holding one is refused as
    // invalid.
    EXPECT_EQ(fwGeneralName(fwGN_DNS, "good.com\0.evil", 14).GetType(), fwGN_INVALID);
    EXPECT_STREQ(fwGeneralName(fwGN_URI, "http://abc", 8).GetStr().getstr(), "http://a");
    // The unsigned long constructor takes an IPv4 address in network byte order: 0xc0a80001 prints
    // as 192.168.0.1.
    fwGeneralName v4(static_cast<unsigned long>(htonl(0xc0a80001)));
    EXPECT_STREQ(v4.GetStr().getstr(), "192.168.0.1");
    in6_addr_hvt six = {};
    six.b[15] = 1;
    EXPECT_STREQ(fwGeneralName(six).GetStr().getstr(), "::1");
    inx_addr_hvt addr = {};
    xaddr_from_addr(htonl(0x0a000002), &addr);
    EXPECT_STREQ(fwGeneralName(addr).GetStr().getstr(), "10.0.0.2");
    xaddr_from_addr6(&six, &addr);
    EXPECT_EQ(fwGeneralName(addr).GetType(), fwGN_IP6);
    // An address type that is neither IPv4 nor IPv6 gives an invalid name.
    addr.type = 5;
    EXPECT_EQ(fwGeneralName(addr).GetType(), fwGN_INVALID);
    fwDN dn("CN=a,O=b"), invalid;
    fwGeneralName dir(&dn);
    EXPECT_EQ(dir.GetType(), fwGN_DN);
    EXPECT_STREQ(dir.GetStr().getstr(), "CN=a,O=b");
    // A default-constructed fwDN is invalid, and so is a name built from it.
    EXPECT_EQ(fwGeneralName(&invalid).GetType(), fwGN_INVALID);
    fwGeneralName copy(dir);
    // The copy owns a DN of its own, yet it still compares equal to the original.
    EXPECT_NE(copy.GetDN(), dir.GetDN()) << "the DN is copied";
    EXPECT_EQ(copy.Equal(&dir), 1);
    EXPECT_EQ(fwGeneralName().GetType(), fwGN_INVALID);
}

TEST(GeneralName, Equality)
{
    // A distinct OID object holding the same value as the user principal name OID. The case using
    // it shows that Equal tells the two apart, while GetFirstOfType compares by value.
    fwAsnOid other_upn(id_ms_user_principal_name().get());
    struct Case {
        fwGeneralName a, b;
        int equal;
    } cases[] = {
        {fwGeneralName(fwGN_EMAIL, "a@b", 3), fwGeneralName(fwGN_EMAIL, "a@b", 3), 1},
        {fwGeneralName(fwGN_EMAIL, "a@b", 3), fwGeneralName(fwGN_EMAIL, "A@b", 3), 0},
        {fwGeneralName(fwGN_EMAIL, "a@b", 3), fwGeneralName(fwGN_DNS, "a@b", 3), 0},
        {fwGeneralName(fwGN_DNS, "good.com", 8), fwGeneralName(fwGN_DNS, "good.comx", 9), 0},
        {fwGeneralName(std::make_unique<fwDN>("CN=Foo  Bar").get()),
         fwGeneralName(std::make_unique<fwDN>("cn=foo bar").get()), 1},
        {fwGeneralName(&id_ms_user_principal_name(), "u@x", 3), fwGeneralName(&id_ms_user_principal_name(), "u@x", 3),
         1},
        {fwGeneralName(&id_ms_user_principal_name(), "u@x", 3), fwGeneralName(&other_upn, "u@x", 3), 0},
        {fwGeneralName(1ul), fwGeneralName(1ul), 1},
        {fwGeneralName(1ul), fwGeneralName(2ul), 0},
        {fwGeneralName(), fwGeneralName(), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.a.Equal(&c.b), c.equal) << c.a.GetStr().getstr() << " / " << c.b.GetStr().getstr();
    // Equal with a null name returns 0 rather than failing.
    EXPECT_EQ(fwGeneralName(1ul).Equal(nullptr), 0);
}

TEST(GeneralNames, MembershipAndFirstOfType)
{
    fwGeneralName email(fwGN_EMAIL, "a@b", 3), dns(fwGN_DNS, "x", 1), upn(&id_ms_user_principal_name(), "u", 1);
    fwGeneralNames list;
    list.Add(&email);
    list.Add(&upn);
    // A null name is ignored, so the count stays at 2.
    list.Add(nullptr);
    EXPECT_EQ(list.Count(), 2);
    // With a null OID, other names are never found. For other kinds the OID argument is ignored,
    // as the email lookup below shows.
    EXPECT_EQ(list.GetFirstOfType(fwGN_OTHER_NAME, nullptr), nullptr);
    fwAsnOid upn_value(id_ms_user_principal_name().get());
    EXPECT_EQ(list.GetFirstOfType(fwGN_OTHER_NAME, &upn_value), list.Get(1)) << "OIDs compare by value here";
    EXPECT_EQ(list.GetFirstOfType(fwGN_EMAIL, &upn_value), list.Get(0));
    EXPECT_EQ(list.GetFirstOfType(fwGN_DNS, nullptr), nullptr);

    fwGeneralNames other;
    other.Add(&dns);
    EXPECT_EQ(list.Match(other), 0);
    other.Add(&upn);
    EXPECT_EQ(list.Match(other), 1) << "one shared name is enough";
    // An empty list matches nothing, even a non-empty one.
    EXPECT_EQ(fwGeneralNames().Match(other), 0);
    EXPECT_EQ(list.Match(&dns), 0);
    // Only names of other that the list lacks are added: dns goes in, the shared upn does not, so
    // 2 + 1 = 3.
    list.Add_IfNotExist(&other);
    EXPECT_EQ(list.Count(), 3);
    list.Add_IfNotExist(&email);
    EXPECT_EQ(list.Count(), 3);
    // The copy keeps the order, so dns, added last, is at index 2.
    fwGeneralNames copy(list);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.Get(2)->Equal(&dns), 1);
}

TEST(GeneralNames, DerOfAList)
{
    struct Case {
        std::vector<fwGeneralName> names;
        const char *der; // null: cannot be encoded
    };
    fwDN dn("CN=a");
    in6_addr_hvt six = {};
    six.b[15] = 1;
    std::vector<Case> cases;
    cases.push_back({{fwGeneralName(fwGN_EMAIL, "a@b", 3)}, "30058103614062"});
    cases.push_back({{fwGeneralName(fwGN_EMAIL, "a@b", 3), fwGeneralName(&id_ms_user_principal_name(), "u", 1)},
                     nullptr});
    // A list holding an invalid name cannot be encoded.
    cases.push_back({{fwGeneralName()}, nullptr});
    cases.push_back({{fwGeneralName(fwGN_DNS, "x", 1), fwGeneralName(fwGN_URI, "u:", 2),
                      fwGeneralName(static_cast<unsigned long>(htonl(0x0a000001))), fwGeneralName(six),
                      fwGeneralName(&dn)},
                     "302f8201788602753a87040a000001871000000000000000000000000000000001"
                     "a40e300c310a30080603550403130161"});
    // An empty list still encodes, as an empty SEQUENCE.
    cases.push_back({{}, "3000"});
    for (const Case &c : cases) {
        fwGeneralNames list;
        // The list gets pointers to the vector's elements. The vector is not changed while the
        // list is in use.
        for (const fwGeneralName &name : c.names)
            list.Add(&name);
        unsigned char buf[256];
        int len = list.DerEncode(buf, sizeof buf);
        if (!c.der) {
            EXPECT_EQ(len, -1);
            continue;
        }
        ASSERT_GT(len, 0);
        EXPECT_EQ(hex(buf, static_cast<size_t>(len)), c.der);
        // A buffer one byte short of the encoded length fails with -1, so DerEncode checks the
        // room it needs and an exact-sized buffer is enough.
        EXPECT_EQ(list.DerEncode(buf, len - 1), -1);
    }
}

TEST(GeneralNames, PrintedForms)
{
    in6_addr_hvt six = {};
    six.b[0] = 0x20;
    six.b[1] = 0x01;
    six.b[15] = 1;
    FwStream stream;
    // The second argument is the number of tab characters put before the line. An invalid name
    // prints an error line with its type instead of a value.
    fwGeneralName(six).Sprint(&stream, 2);
    fwGeneralName().Sprint(&stream, 1);
    EXPECT_STREQ(stream.GetBuf(), "\t\tIP6: 2001::1\n\tError in general name. type = -1\n");

    fwDN subject("CN=gw");
    fwGeneralNames names;
    fwGeneralName upn(&id_ms_user_principal_name(), "u", 1), email(fwGN_EMAIL, "a@b", 3), dns(fwGN_DNS, "d", 1),
        dir(&subject), uri(fwGN_URI, "http://x", 8), ip(static_cast<unsigned long>(htonl(0x0a000001))), ip6(six),
        bad;
    for (const fwGeneralName *n : {&upn, &email, &dns, &dir, &uri, &ip, &ip6, &bad})
        names.Add(n);
    char out[256];
    // The subject comes first, after "DN: ", and then each name with its label and a trailing
    // space. The directory name gets "DN:" with no space, the IPv6 address gets no label and the
    // invalid name adds only a space.
    fwCert_CertNamesToStr(&subject, &names, out, sizeof out);
    EXPECT_STREQ(out, "DN: CN=gw Other Name: principalName: u Email: a@b DNS: d DN:CN=gw URI:http://x IP: 10.0.0.1 "
                      "2001::1  ");
    fwCert_CertNamesToStr(nullptr, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    // With a 5-byte buffer, 4 characters and the terminator fit, so the text is cut to "DN: ".
    fwCert_CertNamesToStr(&subject, nullptr, out, 5);
    EXPECT_STREQ(out, "DN: ");

    FwStream titled;
    // With a title, a title line comes first, and then one line per name at the same indent.
    names.Sprint(&titled, "Names", 1);
    std::string text = titled.GetBuf();
    EXPECT_EQ(text.substr(0, 32), "\tNames:\n\tOther Name: principalNa");
    EXPECT_NE(text.find("\tDN: CN=gw\n\tURI: http://x\n\tIP: 10.0.0.1\n\tIP6: 2001::1\n"), std::string::npos);
    testing::internal::CaptureStdout();
    // A null file means stdout. The captured text starts with the first name, so the empty list
    // printed nothing, not even its title, and the null title printed no title line.
    fwGeneralNames().Fprint(nullptr, "Empty", 0);
    names.Fprint(nullptr, nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 34), "Other Name: principalName: u\nEmail");
}

} // namespace
