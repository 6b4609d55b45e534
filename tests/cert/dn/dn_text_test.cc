// DN texts: parsing with the splitter's quirks, the text written back, the
// DER of parsed names, and values without a text of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cert/cert_test_support.h"
#include "cert/dn/dn_parse.h"
#include "cert/dn/dn_text.h"
#include "cert/dn/fwdn.h"

namespace {

// A short TLV in hex: tag, one length octet, content.
std::string tlv(const char *tag, const std::string &content)
{
    // Only two hex digits of length are written, so the content must be at most 255 bytes; for
    // example, tlv("31", "abcd") gives "3102abcd", because the length counts bytes, which are half
    // the hex digits.
    static const char digits[] = "0123456789abcdef";
    size_t len = content.size() / 2;
    return std::string(tag) + digits[len >> 4 & 15] + digits[len & 15] + content;
}

std::string der_of(const fwDN &dn)
{
    const unsigned char *der = nullptr;
    int len = 0;
    // DerEncode returns 0 on success and sets der and len; on any other result the string "error"
    // makes the comparison fail with a readable value instead of an empty one.
    return dn.DerEncode(&der, &len) == 0 ? hex(der, static_cast<size_t>(len)) : "error";
}

TEST(DnText, ByteExactNames)
{
    struct Case {
        const char *text, *str, *der;
    } cases[] = {
        {"CN=gw1, O=site1", "CN=gw1,O=site1",
         "301e310e300c060355040a13057369746531310c300a06035504031303677731"},
        {"cn=a+ou=b;o=c", "CN=a+OU=b+O=c",
         "3020311e300806035504031301613008060355040a1301633008060355040b130162"},
    };
    // Each case checks three things: the text written back is canonical, with upper-case keywords,
    // no blank after a comma, and ';' turned into '+'; the DER is byte-exact; and the DER decodes
    // to an equal name.
    for (const Case &c : cases) {
        fwDN dn(c.text);
        EXPECT_STREQ(dn.GetStr(), c.str) << c.text;
        EXPECT_EQ(der_of(dn), c.der) << c.text;
        // The DER reads back in the order of the SETs' encodings, which the
        // text then shows.
        Bytes der = unhex(c.der);
        // Equal answers 1 for names that match, so the DER read back must be the same name as the
        // text parsed.
        EXPECT_EQ(fwDN(der.data(), static_cast<int>(der.size())).Equal(dn), 1) << c.text;
    }
    // Count counts RDNs: a comma starts a new one, while '+' and ';' both add assertions to the
    // same RDN, so the second text is a single RDN of three.
    EXPECT_EQ(fwDN("CN=gw1, O=site1").Count(), 2);
    EXPECT_EQ(fwDN("cn=a+ou=b;o=c").Count(), 1);
}

TEST(DnText, ParsesAndWritesBackAsTheSplitterReads)
{
    struct Case {
        const char *text;
        const char *str; // null: the text does not parse
    } cases[] = {
        {"OID.2.5.4.3=x", "CN=x"},
        {"oid.1.2.840.1=x", "OID.1.2.840.1=x"},
        {"OID.1.2.3.4.5.6.7.8.9.10.11=x", "OID.1.2.3.4.5.6.7.8.9.10.11=x"},
        {"OID.1.2.3.4.5.6.7.8.9.10.11.12=x", nullptr},
        {"OID.2.5.4.3.=x", "CN=x"},
        {"OID.2..5=x", nullptr},
        {"CN=a\\,b", "CN=a\\,b"},
        {"CN=\"a,b\"", "CN=a\\,b"},
        {"CN=a ,O=b", "CN=a,O=b"},
        {"O=b,CN=a ", "O=b,CN=\"a \""},
        {"CN=", nullptr},
        {"CN", nullptr},
        {"C N=a", nullptr},
        {"CN=\"a", nullptr},
        {"CN=,O=b", "CN=\\,O\\=b"},
        {"CN=a,", "CN=a"},
        {"CN=a, ", nullptr},
        {"   ", nullptr},
        {"", ""},
        {"CN=\"a\" ,O=b", nullptr},
        {"CN=\"a\"+O=b", "CN=a+O=b"},
        {"CN=\"a\"x=b", nullptr},
        {"CN=a\\\\b", "CN=ab"}, // after an escaped backslash the next one is escaped too
        {"CN=a\\", "CN=a\\"},
        {"CN=\"a\\\"b\"", "CN=a\"b"},
        {"CN=\\\"a", "CN=\\\"a"},
        {"CN=\"\"", "CN=\"\""},
        {"CN=\" a\"", "CN=\" a\""},
        {"CN=\\ a", "CN=\" a\""},
        {"email=x@y,dc=com", "Email=x@y,DC=com"},
        {"CN=a=b<c>d#e\\;f", "CN=a\\=b\\<c\\>d\\#e\\;f"},
        {"X=1", nullptr},
        {"OID.3.1=x", nullptr},
        {"OID.1.40=x", nullptr},
        {"OID.2.40=x", "OID.2.40=x"},
        {"OID.1=x", nullptr},
        {"OID.1.2.18446744073709551616=x", nullptr},
    };
    // A null expected text means the constructor leaves both the name and its text null, not a
    // partial name.
    for (const Case &c : cases) {
        fwDN dn(c.text);
        if (!c.str) {
            EXPECT_EQ(dn.GetName(), nullptr) << c.text;
            EXPECT_EQ(dn.GetStr(), nullptr) << c.text;
        } else {
            EXPECT_STREQ(dn.GetStr(), c.str) << c.text;
            // What is written reads back as the same name.
            fwDN again(dn.GetStr());
            // Comparing DER rather than text checks that escaping and quoting chosen on output do
            // not change the name.
            EXPECT_EQ(der_of(again), der_of(dn)) << c.text;
        }
    }
    // A trailing blank on the last value is kept and quoted on output, and GetCN returns 0 once it
    // has copied "a " into the 16-byte buffer.
    char buf[16];
    EXPECT_EQ(fwDN("O=b,CN=a ").GetCN(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "a ") << "the last value keeps its blanks";
    // Quoting and backslash-escaping the comma give the same name.
    EXPECT_EQ(fwDN("CN=\"a,b\"").Equal(fwDN("CN=a\\,b")), 1);
}

TEST(DnText, AssertionsOfOneRdn)
{
    // debug_lines runs the lambda and returns the debug output it logged, so the rejection message
    // can be matched.
    std::string lines = debug_lines([] {
        // Five assertions in one RDN are accepted and a sixth is rejected; the log line shows both
        // numbers as 5.
        EXPECT_NE(fwDN("CN=1+CN=2+CN=3+CN=4+CN=5").GetName(), nullptr);
        EXPECT_EQ(fwDN("CN=1+CN=2+CN=3+CN=4+CN=5+CN=6").GetName(), nullptr);
    });
    EXPECT_NE(lines.find("dn_explode_prefix: Too many assertions in prefix. 5 5"), std::string::npos);

    // The splitter reads only the first RDN: blanks around keywords and values are trimmed, ';'
    // separates assertions, and the returned pointer is the text after the comma that ends the
    // RDN.
    char text[] = " CN = a b ;OU=c,O=d";
    char *keywords[3], *values[3];
    // On input count is the room in keywords and values, and on output it is the number of
    // assertions found.
    int count = 3;
    char *rest = hvdn_explode_prefix(text, keywords, values, &count);
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, "O=d");
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(keywords[0], "CN");
    EXPECT_STREQ(values[0], "a b");
    EXPECT_STREQ(keywords[1], "OU");
    EXPECT_STREQ(values[1], "c");
    // count was overwritten with 2 and must be restored to the room before the next call.
    count = 3;
    char empty[] = "";
    // Empty text is not an error: it returns the same pointer with no assertions, while only a
    // null text returns null.
    EXPECT_EQ(hvdn_explode_prefix(empty, keywords, values, &count), empty);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(hvdn_explode_prefix(nullptr, keywords, values, &count), nullptr);
}

TEST(DnText, ValuesOfEachStringType)
{
    struct Case {
        const char *value_der; // the AttributeValue of a CN
        const char *str, *ascii;
    } cases[] = {
        {"1303616263", "CN=abc", "CN=abc"},
        {"0c02c3a4", "CN=\xc3\xa4", "CN=#c3a4"},
        {"1e0400610 0e4", "CN=a\xc3\xa4", "CN=#61c3a4"},
        {"1e024e2d", "CN=\xe4\xb8\xad", "CN=#e4b8ad"},
        {"1c0400000061", "CN=#00000061", "CN=#00000061"},
        {"03020780", "CN=#80", "CN=#80"},
        {"0401 61", nullptr, nullptr},
        {"0603550403", nullptr, nullptr},
        {"300e300c0603551d130101ff04023000", nullptr, nullptr},
        // A NUL byte inside text: shown in hex, never cut short.
        {"0c0e676f6f642e636f6d002e6576696c", "CN=#676f6f642e636f6d002e6576696c",
         "CN=#676f6f642e636f6d002e6576696c"},
        {"1e0400610000", "CN=#00610000", "CN=#00610000"},
    };
    for (const Case &c : cases) {
        std::string value = c.value_der;
        // Blanks in the table only group the hex for reading and are dropped before decoding.
        value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
        // The value is wrapped as AttributeTypeAndValue (the CN OID and the value), then a SET,
        // then the outer SEQUENCE at the next line, giving a one-RDN Name.
        std::string rdn = tlv("31", tlv("30", "0603550403" + value));
        Bytes der = unhex(tlv("30", rdn));
        fwDN dn(der.data(), static_cast<int>(der.size()));
        // Every value decodes as a name, even when it has no text; only GetStr reports the missing
        // text.
        ASSERT_NE(dn.GetName(), nullptr) << c.value_der;
        if (c.str) {
            EXPECT_STREQ(dn.GetStr(), c.str) << c.value_der;
            // The ascii form writes the value as '#' and hex whenever its text is not plain ASCII,
            // as in the second case, where the UTF-8 text of the plain form becomes "#c3a4".
            EXPECT_STREQ(dn.GetStr_ascii(), c.ascii) << c.value_der;
        } else {
            EXPECT_EQ(dn.GetStr(), nullptr) << c.value_der;
        }
        // Whatever it holds, the DN writes back the DER it read.
        EXPECT_EQ(der_of(dn), hex(der)) << c.value_der;
    }
}

TEST(DnText, KeywordsAndOidText)
{
    struct Case {
        const char *keyword, *dotted, *back;
    } cases[] = {
        {"cn", "2.5.4.3", "CN"},
        {"SERIALNUMBER", "2.5.4.5", "serialNumber"},
        {"street", "2.5.4.9", "STREET"},
        {"uid", "0.9.2342.19200300.100.1.1", "UID"},
        {"PrincipalName", "1.3.6.1.4.1.311.20.2.3", "principalName"},
        {"OID.0.39.5", "0.39.5", "OID.0.39.5"},
    };
    for (const Case &c : cases) {
        // fwDN_Str2OID returns a new object that the caller deletes, and keyword case does not
        // matter.
        fwAsnOid *oid = fwDN_Str2OID(c.keyword);
        ASSERT_NE(oid, nullptr) << c.keyword;
        char dotted[64];
        // With the last argument 1 OBJ_obj2txt writes the dotted numbers, never a short name.
        OBJ_obj2txt(dotted, sizeof dotted, oid->get(), 1);
        EXPECT_STREQ(dotted, c.dotted);
        // The keyword written back has a fixed spelling, which may differ in case from the input,
        // and an OID without a keyword comes back in its "OID." form.
        EXPECT_STREQ(fwDN_OID2Str(oid->get()), c.back);
        delete oid;
    }
    // A non-digit inside an "OID." form fails the whole keyword and logs where parsing stopped.
    std::string lines = debug_lines([] { EXPECT_EQ(fwDN_Str2OID("OID.1.2.x"), nullptr); });
    EXPECT_NE(lines.find("fwNUM2OID: parse error at x"), std::string::npos) << lines;
    // An unknown keyword gives null; a known keyword as its prefix does not match.
    EXPECT_EQ(fwDN_Str2OID("CNN"), nullptr);
}

} // namespace
