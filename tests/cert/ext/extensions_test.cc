// Extensions: the parser table against a certificate of the openssl tool,
// the critical-extension rules, access locations, and composing back.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <openssl/x509v3.h>

#include "cert/asn1/fwasn_oids.h"
#include "cert/cert_test_support.h"
#include "cert/ext/ext_test_support.h"
#include "cert/ext/fwExtTypes.h"
#include "cert/sign/sign_test_support.h"
#include "cert/tool_certs.h"
#include "support/captured_lines.h"

namespace {

// Dotted OIDs of the extensions the tests build or look up.
const char kSAN[] = "2.5.29.17", kCRLDP[] = "2.5.29.31", kEKU[] = "2.5.29.37", kBC[] = "2.5.29.19",
           kPolicies[] = "2.5.29.32", kDeviceType[] = "1.3.6.1.4.1.32473.3.1.2";

std::vector<std::string> name_texts(const fwGeneralNames *names)
{
    std::vector<std::string> texts;
    // A null list gives no texts, and each name is shown by its own text form.
    for (int i = 0; names && i < names->Count(); ++i)
        texts.push_back(names->Get(i)->GetStr().getstr());
    return texts;
}

TEST(Extensions, ParseToolCertificate)
{
    ToolCerts tool;
    // The tool signs a certificate for the key with one extension per config line, so the parser
    // is tested against an encoder other than the library's own.
    Bytes der = tool.self_signed(
        test_key("rsa2048"), "/CN=leaf",
        {"basicConstraints=critical,CA:TRUE,pathlen:2", "keyUsage=digitalSignature,keyCertSign",
         "extendedKeyUsage=serverAuth,1.3.6.1.4.1.311.20.2.2",
         "subjectAltName=DNS:host.example.test,email:ops@example.test,IP:192.0.2.7,URI:http://example.test/x",
         "crlDistributionPoints=URI:http://crl.example.test/a.crl,URI:ftp://crl.example.test/a.crl",
         "authorityInfoAccess=caIssuers;URI:http://ca.example.test/ca.crt,OCSP;URI:http://ocsp.example.test",
         std::string(kDeviceType) + "=DER:0c0673656e736f72", "subjectKeyIdentifier=hash",
         "certificatePolicies=critical,1.2.3.4"});
    X509Ptr cert = x509_of(der);
    ASSERT_TRUE(cert);
    fwExtensionsList list;
    // Parse returns null when every extension was either taken or could be dropped, and otherwise
    // returns the OID of the one that stopped it.
    EXPECT_EQ(list.Parse(X509_get0_extensions(cert.get()), Get_ExtParserTable()), nullptr);

    // Newest first, the critical policies skipped.
    EXPECT_EQ(list_oids(list), (std::vector<std::string>{"2.5.29.14", kDeviceType, "1.3.6.1.5.5.7.1.1",
                                                         kCRLDP, kSAN, kEKU, "2.5.29.15", kBC}));
    EXPECT_EQ(list.IsCritical(oid_of(kBC)), 1);
    EXPECT_EQ(list.IsCritical(oid_of(kSAN)), 0);

    auto *bc = dynamic_cast<fwBasicConstraint *>(list.Find(oid_of(kBC)));
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->IsCA(), 1);
    EXPECT_EQ(bc->PathLen(), 2);

    auto *ku = dynamic_cast<fwKeyUsage *>(list.Find(oid_of("2.5.29.15")));
    ASSERT_NE(ku, nullptr);
    // The bits are weighted 1, 2 and 4, so 3 means digitalSignature and keyCertSign are set and
    // keyEncipherment is not.
    EXPECT_EQ(ku->HasUsage(digitalSignature) + 2 * ku->HasUsage(keyCertSign) +
                  4 * ku->HasUsage(keyEncipherment),
              3);

    auto *eku = dynamic_cast<fwExtKeyUsage *>(list.Find(oid_of(kEKU)));
    ASSERT_NE(eku, nullptr);
    EXPECT_EQ(eku->HasUsage(fwEKU_SERVER_AUTH), 1);
    EXPECT_EQ(eku->HasUsage(fwEKU_SMART_CARD_LOGON), 1);
    EXPECT_EQ(eku->HasUsage(fwEKU_CLIENT_AUTH), 0);
    // The placeholder purpose is never reported as present.
    EXPECT_EQ(eku->HasUsage(fwEKU_BAD), 0);

    auto *san = dynamic_cast<fwExtGN *>(list.Find(oid_of(kSAN)));
    ASSERT_NE(san, nullptr);
    EXPECT_STREQ(san->ExtName(), "Subject Alternate names");
    EXPECT_EQ(name_texts(san->Names()), (std::vector<std::string>{"host.example.test", "ops@example.test",
                                                                  "192.0.2.7", "http://example.test/x"}));

    // Non-critical: the ftp point is dropped, the http one kept.
    auto *dp = dynamic_cast<fwExtGN *>(list.Find(oid_of(kCRLDP)));
    ASSERT_NE(dp, nullptr);
    EXPECT_EQ(name_texts(dp->Names()), std::vector<std::string>{"http://crl.example.test/a.crl"});

    auto *aia = dynamic_cast<fwAuthorityInfoAccess *>(list.Find(oid_of("1.3.6.1.5.5.7.1.1")));
    ASSERT_NE(aia, nullptr);
    fwGeneralNames issuers, ocsp;
    // GetAccessByID adds to the list the locations of one access method, here CA issuers (48.2)
    // and then OCSP (48.1).
    aia->GetAccessByID(Oid("1.3.6.1.5.5.7.48.2"), issuers);
    aia->GetAccessByID(Oid("1.3.6.1.5.5.7.48.1"), ocsp);
    EXPECT_EQ(name_texts(&issuers), std::vector<std::string>{"http://ca.example.test/ca.crt"});
    EXPECT_EQ(name_texts(&ocsp), std::vector<std::string>{"http://ocsp.example.test"});

    auto *device = dynamic_cast<fwExtDeviceData *>(list.Find(oid_of(kDeviceType)));
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->getAsFwString().getstr(), "sensor");
    // The OID gives the kind of device data, and the value is the UTF8String text.
    EXPECT_EQ(device->Kind(), DEVICE_TYPE);

    // The subject key identifier of the tool is the SHA-1 of the public key
    // the library computes from the same key.
    auto *ski = dynamic_cast<fwExtKeyID *>(list.Find(oid_of("2.5.29.14")));
    ASSERT_NE(ski, nullptr);
    ASSERT_NE(ski->KIdBuf(), nullptr);
    // The key is given in the library's own form, so the identifier it computes can be compared
    // byte for byte with the tool's.
    KeyPtr key = rsa_key(2048, false);
    fwExtKeyID computed(fwKEYID_SUBJECT, *key);
    ASSERT_NE(computed.KIdBuf(), nullptr);
    EXPECT_EQ(hex(*computed.KIdBuf()), hex(*ski->KIdBuf()));
    EXPECT_STREQ(computed.ExtName(), "Subject Key Identifier");
}

TEST(Extensions, CriticalRules)
{
    const char crldp_ftp_http[] = "30333031a02fa02d86146674703a2f2f63726c2e746573742f612e63726c8615687474703a"
                                  "2f2f63726c2e746573742f612e63726c";
    const char crldp_reasons[] = "3021301fa019a0178615687474703a2f2f63726c2e746573742f612e63726c81020560";
    struct Case {
        const char *what;
        std::vector<ExtRow> rows;
        // The dotted OID that Parse is expected to return for the extension it could not handle.
        const char *unhandled; // "" for none
        // The expected OIDs in the order of the rows; they are reversed before comparing, because
        // the list keeps the newest entry first.
        std::vector<std::string> listed;
    } cases[] = {
        {"unknown critical", {{kBC, 0, "30030101ff"}, {"1.2.3.4", 1, "0500"}}, "1.2.3.4", {kBC}},
        {"unknown non-critical dropped", {{"1.2.3.4", 0, "0500"}, {kBC, 1, "30030101ff"}}, "", {kBC}},
        {"critical policies skipped even when garbage", {{kPolicies, 1, "ff"}, {kBC, 0, "3000"}}, "", {kBC}},
        {"critical undecodable key purposes end the parse",
         {{kSAN, 0, "30088206612e74657374"}, {kEKU, 1, "3003020100"}, {kBC, 0, "3000"}},
         kEKU,
         {kSAN}},
        {"non-critical undecodable dropped", {{kEKU, 0, "3003020100"}, {kBC, 0, "3000"}}, "", {kBC}},
        {"critical ftp distribution point", {{kCRLDP, 1, crldp_ftp_http}}, kCRLDP, {}},
        {"non-critical ftp distribution point", {{kCRLDP, 0, crldp_ftp_http}}, "", {kCRLDP}},
        {"critical distribution point with reasons", {{kCRLDP, 1, crldp_reasons}}, kCRLDP, {}},
        {"revocation-list-only OID", {{"2.5.29.26", 1, "3000"}}, "2.5.29.26", {}},
        {"trailing bytes after a value", {{kBC, 1, "300301010000"}}, kBC, {}},
    };
    for (const Case &c : cases) {
        // Failures inside the loop are labelled with the case's description.
        SCOPED_TRACE(c.what);
        ExtsPtr exts = exts_of(c.rows);
        fwExtensionsList list;
        // dotted turns a null result into "", so "" means that no extension stopped the parse.
        EXPECT_EQ(dotted(list.Parse(exts.get(), Get_ExtParserTable())), c.unhandled);
        std::vector<std::string> listed = list_oids(list);
        EXPECT_EQ(listed, std::vector<std::string>(c.listed.rbegin(), c.listed.rend()));
    }
}

// Two extensions with the same OID are both parsed; Find returns the one at the front of the list,
// which is the one encoded last.
TEST(Extensions, RepeatedOidFindsTheLastEncoded)
{
    ExtsPtr exts = exts_of({{kSAN, 0, "30088206612e74657374"}, {kSAN, 1, "30088206622e74657374"}});
    fwExtensionsList list;
    ASSERT_EQ(list.Parse(exts.get(), Get_ExtParserTable()), nullptr);
    auto *san = dynamic_cast<fwExtGN *>(list.Find(oid_of(kSAN)));
    ASSERT_NE(san, nullptr);
    EXPECT_EQ(name_texts(san->Names()), std::vector<std::string>{"b.test"});
    // The critical flag reported is that of the second, critical entry.
    EXPECT_EQ(list.IsCritical(oid_of(kSAN)), 1);
}

TEST(Extensions, AuthoritySerialPrintout)
{
    struct Case {
        const char *der; // AuthorityKeyIdentifier with keyIdentifier 0102 and a serial
        const char *want;
    } cases[] = {
        {"3008800201028202"
         "03e8",
         "\tint = 1000\n"},
        {"300b8002010282050080000000", "long Int:\n"},
    };
    // The serial is printed as a plain number when it fits, and under "long Int:" when it does
    // not, as with the second case's longer serial.
    for (const Case &c : cases) {
        ExtsPtr exts = exts_of({{"2.5.29.35", 0, c.der}});
        fwExtensionsList list;
        ASSERT_EQ(list.Parse(exts.get(), Get_ExtParserTable()), nullptr) << c.der;
        // The authority key identifier is parsed into the same class as the subject key
        // identifier, with its type telling the two apart.
        auto *aki = dynamic_cast<fwExtKeyID *>(list.Find(oid_of("2.5.29.35")));
        ASSERT_NE(aki, nullptr) << c.der;
        EXPECT_EQ(aki->KIdType(), fwKEYID_AUTHORITY);
        EXPECT_EQ(hex(*aki->KIdBuf()), "0102");
        FwStream out;
        aki->Sprint(&out, 0);
        EXPECT_NE(std::string(out.GetBuf()).find(c.want), std::string::npos) << out.GetBuf();
    }
}

TEST(Extensions, AccessLocationsGetTheScheme)
{
    struct Case {
        int kind;
        const char *location, *want;
    } cases[] = {
        {GEN_URI, "ca.example.test/ca.crt", "http://ca.example.test/ca.crt"},
        {GEN_URI, "HTTP://CA.example.test/ca.crt", "HTTP://CA.example.test/ca.crt"},
        {GEN_URI, "ldap://dir.example.test/cn=ca", "http://ldap://dir.example.test/cn=ca"},
        {GEN_DNS, "ca.example.test", "http://ca.example.test"},
    };
    // The access list is built by hand, since each location needs a different kind and spelling.
    AUTHORITY_INFO_ACCESS *aia = sk_ACCESS_DESCRIPTION_new_null();
    for (const Case &c : cases) {
        ACCESS_DESCRIPTION *ad = ACCESS_DESCRIPTION_new();
        // ACCESS_DESCRIPTION_new gives a description with its own method object, which is freed
        // before the CA-issuers method replaces it.
        ASN1_OBJECT_free(ad->method);
        ad->method = OBJ_nid2obj(NID_ad_ca_issuers);
        ASN1_IA5STRING *text = ASN1_IA5STRING_new();
        ASN1_STRING_set(text, c.location, -1);
        // GENERAL_NAME_set0_value takes ownership of text, so the text is not freed here.
        GENERAL_NAME_set0_value(ad->location, c.kind, text);
        sk_ACCESS_DESCRIPTION_push(aia, ad);
    }
    fwAuthorityInfoAccess access(aia);
    // The stack is freed before GetAccessByID, so the test relies on the object holding its own
    // data.
    AUTHORITY_INFO_ACCESS_free(aia);
    fwGeneralNames out;
    access.GetAccessByID(Oid("1.3.6.1.5.5.7.48.2"), out);
    ASSERT_EQ(out.Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(out.Get(i)->GetStr().getstr(), cases[i].want) << cases[i].location;
}

TEST(Extensions, ComposeParsesBackReversedAndPrints)
{
    fwExtensionsList list;
    const fwKeyUsageType bits[] = {digitalSignature, keyCertSign};
    const fwExtKeyUsageType purposes[] = {fwEKU_CLIENT_AUTH, fwEKU_BAD, fwEKU_SMART_CARD_LOGON,
                                          static_cast<fwExtKeyUsageType>(42)};
    CapturedLines lines;
    // Two of the four purposes, the placeholder and 42, are not supported, and each logs one line;
    // the printout below lists only the two supported ones.
    auto *eku = new fwExtKeyUsage(4, purposes);
    EXPECT_EQ(lines.count("Unsupported type of extended key usage"), 2);
    fwGeneralNames names;
    // The IP constructor takes the address in network order, so 0x0a000001 prints as 10.0.0.1.
    fwGeneralName dns(fwGN_DNS, "a.test", 6), ip(htonl(0x0a000001));
    names.Add(&dns);
    names.Add(&ip);
    fwString device("unit 7");
    // cA false with -1 for the path length composes to an empty SEQUENCE, as the check at the BC
    // entry shows.
    list.Add(oid_of(kBC), 1, new fwBasicConstraint(0, -1));
    list.Add(oid_of("2.5.29.15"), 0, new fwKeyUsage(2, bits));
    list.Add(oid_of(kEKU), 0, eku);
    list.Add(oid_of(kSAN), 0, new fwExtGN(kExtNameSubjectAltNames, &names));
    list.Add(&id_pki_extension_device_name(), 0, new fwExtDeviceData(&device, DEVICE_NAME));

    STACK_OF(X509_EXTENSION) *raw = nullptr;
    // On success Compose returns 0 and hands over a new stack, which ExtsPtr frees.
    ASSERT_EQ(list.Compose(Get_ExtComposerTable(), &raw), 0);
    ExtsPtr exts(raw);
    // The composed extensions follow the list, newest first: device data 0, SAN 1, EKU 2, key
    // usage 3 and basic constraints 4, which gives the indexes used below.
    ASSERT_EQ(sk_X509_EXTENSION_num(raw), 5);
    // Six bits long: bit 5 is the last, two bits unused.
    const ASN1_OCTET_STRING *ku = X509_EXTENSION_get_data(sk_X509_EXTENSION_value(raw, 3));
    EXPECT_EQ(hex(ASN1_STRING_get0_data(ku), static_cast<size_t>(ASN1_STRING_length(ku))), "03020284");
    // cA false is absent, and no path length.
    const ASN1_OCTET_STRING *bc = X509_EXTENSION_get_data(sk_X509_EXTENSION_value(raw, 4));
    EXPECT_EQ(hex(ASN1_STRING_get0_data(bc), static_cast<size_t>(ASN1_STRING_length(bc))), "3000");

    fwExtensionsList back;
    ASSERT_EQ(back.Parse(raw, Get_ExtParserTable()), nullptr);
    std::vector<std::string> order = list_oids(list);
    // Parsing puts each extension at the front, so the parsed list is the composed list in
    // reverse.
    EXPECT_EQ(list_oids(back), std::vector<std::string>(order.rbegin(), order.rend()));

    FwStream out;
    // Sprint prints newest first with one more tab per level, starting from the given indent 1,
    // and marks critical entries.
    list.Sprint(&out, 1);
    EXPECT_STREQ(out.GetBuf(), "\tExtensions:\n"
                               "\t\tDevice Data:\n"
                               "\t\t\tNAME=unit 7\n"
                               "\t\tSubject Alternate names:\n"
                               "\t\t\tDNS: a.test\n"
                               "\t\t\tIP: 10.0.0.1\n"
                               "\t\tExtended Key Usage:\n"
                               "\t\t\tclientAuth\n"
                               "\t\t\tSmartCard Logon\n"
                               "\t\tKey Usage:\n"
                               "\t\t\tdigitalSignature\n"
                               "\t\t\tkeyCertSign\n"
                               "\t\tBasic Constraint (Critical):\n"
                               "\t\t\tnot CA\n");

    // The copy goes through the same codecs and keeps the order.
    fwExtensionsList copy(list);
    // The copy constructor keeps the list's order, unlike a parse of the composed stack.
    EXPECT_EQ(list_oids(copy), order);
}

TEST(Extensions, ComposeFailures)
{
    struct Case {
        const char *what;
        const char *oid;
        // The extension object is passed to the list; case 2's object is filled in below, because
        // building it takes several statements.
        fwExtension *object;
    } cases[] = {
        {"distribution points under the alternative-names OID", kSAN,
         new fwExtGN(kExtNameCRLDistPoints, static_cast<const fwGeneralNames *>(nullptr))},
        {"no composer for the OID", "1.2.3.4", new fwBasicConstraint(1, 0)},
        {"access information without CA issuers", "1.3.6.1.5.5.7.1.1", nullptr},
        {"subject key identifier without a key identifier", "2.5.29.14",
         new fwExtKeyID(static_cast<const ASN1_OCTET_STRING *>(nullptr))},
    };
    // The access list holds only an OCSP location, so it has no CA issuers to compose.
    AUTHORITY_INFO_ACCESS *aia = sk_ACCESS_DESCRIPTION_new_null();
    ACCESS_DESCRIPTION *ad = ACCESS_DESCRIPTION_new();
    ASN1_OBJECT_free(ad->method);
    ad->method = OBJ_nid2obj(NID_ad_OCSP);
    ASN1_IA5STRING *text = ASN1_IA5STRING_new();
    ASN1_STRING_set(text, "http://ocsp.test", -1);
    GENERAL_NAME_set0_value(ad->location, GEN_URI, text);
    sk_ACCESS_DESCRIPTION_push(aia, ad);
    cases[2].object = new fwAuthorityInfoAccess(aia);
    AUTHORITY_INFO_ACCESS_free(aia);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fwExtensionsList list;
        // A valid first entry shows that one bad entry fails the whole list.
        list.Add(oid_of(kBC), 0, new fwBasicConstraint(1, 3));
        list.Add(oid_of(c.oid), 0, c.object);
        // out starts as a non-null value that is never dereferenced, so the check after the call
        // shows that Compose resets it to null on failure.
        STACK_OF(X509_EXTENSION) *out = reinterpret_cast<STACK_OF(X509_EXTENSION) *>(1);
        EXPECT_EQ(list.Compose(Get_ExtComposerTable(), &out), -1);
        EXPECT_EQ(out, nullptr);
        fwExtensionsList copy;
        // Set goes through the same codecs and fails on the same entry with -1.
        EXPECT_EQ(copy.Set(list), -1);
    }
}

} // namespace
