// The FWUTILS types: decoding failures in the words of their content
// decoders, byte-exact re-encoding of Signed, the list operations, and the
// openssl tool as a reader of every encoding and a source of certificates.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "cert/asn1/fwasn_any.h"
#include "cert/asn1/fwasn_attrval.h"
#include "cert/asn1/fwasn_principal.h"
#include "cert/asn1/fwutils.h"
#include "cert/cert_test_support.h"
#include "support/temp_dir.h"
#include "support/tool_files.h"

namespace {

// CN=gw1, O=site1 in DER.
const char kName[] = "301e310e300c060355040a13057369746531310c300a06035504031303677731";

// Each case is DER that fwASN_Signed refuses for one cause, paired with the line its content
// decoder writes for that cause.
TEST(Signed, DecodeFailuresNameTheirCause)
{
    struct Case {
        const char *der, *line;
    } cases[] = {
        {"300c3003020105300506032a0304",
         "fwASN_Signed::BDecContent ERROR - SEQUENCE is missing non-optional elmt. offset = 0"},
        {"300e3003020105300506032a0304 0500",
         "fwASN_Signed::BDecContent ERROR - SEQUENCE is missing non-optional elmt. offset = 0"},
        {"30123003020105300506032a030403020000 0500",
         "fwASN_Signed::BDecContent ERROR - Length discrepancy on sequence. offset = 0"},
        {"30103003020105300506038003030302 0000",
         "fwASN_Signed::BDecContent: attempt to decoded signatureAlgorithm Content failed"},
        {"30ff3003", "fwASN_Signed::BDecContent: attempt to decoded length failed"},
    };
    for (const Case &c : cases) {
        std::string der = c.der;
        // The spaces set off trailing bytes inside a case and are removed before decoding.
        der.erase(std::remove(der.begin(), der.end(), ' '), der.end());
        fwASN_Signed value;
        // The expected line is sought within everything written, so other lines around it do not
        // matter.
        std::string lines = debug_lines([&] { EXPECT_EQ(decode_hex(value, der), -1) << c.der; });
        EXPECT_NE(lines.find(c.line), std::string::npos) << c.der << ": " << lines;
    }
}

TEST(Signed, TbsIsKeptAsReadAndWrittenBackByteForByte)
{
    // The tbs here is BER with an indefinite length; it stays as it came.
    fwASN_Signed value;
    // The indefinite-length tbs decodes without error and is kept as raw bytes, so encoding writes
    // it back exactly as read.
    ASSERT_EQ(decode_hex(value, "30123080020105000030050603"
                                "2a030403020000"),
              0);
    // tbs holds the bytes as read, end-of-contents included: 14 hex characters, so a length of 7.
    EXPECT_EQ(hex(value->tbs->data, static_cast<size_t>(value->tbs->length)), "30800201050000");
    EXPECT_EQ(encode_hex(value), "30123080020105000030050603"
                                 "2a030403020000");
}

TEST(Signed, OpensslCertificatesDecodeAndReencodeByteForByte)
{
    TempDir dir;
    // One RSA and one EC certificate give two signature algorithms; each must decode and then
    // encode back to the same bytes.
    for (const char *key : {"rsa:2048", "ec -pkeyopt ec_paramgen_curve:P-256"}) {
        std::string cert = dir.file("cert.der");
        // 2>&1 folds openssl's messages into r.out, so a failed run shows them.
        CommandResult r =
            run("openssl req -x509 -newkey " + std::string(key) + " -nodes -keyout " + dir.file("key.pem") +
                " -subj /CN=gw1/O=site1 -days 30 -outform DER -out " + cert + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        // The DER goes through hex so the same decode_hex and encode_hex helpers apply as in the
        // other tests.
        Bytes der = read_file(cert);
        fwASN_Signed value;
        ASSERT_EQ(decode_hex(value, hex(der)), 0) << key;
        EXPECT_EQ(encode_hex(value), hex(der)) << key;
    }
}

TEST(Lists, MistaggedElementsAndFailedContents)
{
    fwASN_DNList list;
    // An element with the wrong tag is refused with the list's Unexpected Tag line.
    std::string lines = debug_lines([&] { EXPECT_EQ(decode_hex(list, "3003020100"), -1); });
    EXPECT_NE(lines.find("fwASN_DNList::BDecContent Unexpected Tag"), std::string::npos) << lines;
    // An RDN holding a NULL value: the element's content fails.
    lines = debug_lines([&] { EXPECT_EQ(decode_hex(list, "300d300b3109300706035504030500"), -1); });
    EXPECT_NE(lines.find("fwASN_DNList::BDecContent: attempt to decoded contnet failed"), std::string::npos)
        << lines;
    fwASN_DNTimeChain chain;
    // The chain's element has the wrong tag too and is refused the same way.
    lines = debug_lines([&] { EXPECT_EQ(decode_hex(chain, "30023100"), -1); });
    EXPECT_NE(lines.find("fwASN_DNTimeChain::BDecContent Unexpected Tag"), std::string::npos) << lines;
}

TEST(Lists, CurrentElementMovesAsTheOperationsSay)
{
    fwASN_Name name;
    ASSERT_EQ(decode_hex(name, kName), 0);
    fwASN_DNList list;
    EXPECT_EQ(list.GetCurrElmtIndex(), 0) << "no current element: the count";

    // The brackets trace the list: e is an empty element, n a copy of name, the digit its index
    // and * the current one.
    ASSERT_NE(list.Append(), nullptr); // [e0*]
    list.RemoveCurrFromList();         // []
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetCurrElmtIndex(), 0);

    // AppendCopy leaves no element current, so the index reads as the count, 1.
    list.AppendCopy(name.get()); // [n0], none current
    EXPECT_EQ(list.GetCurrElmtIndex(), 1);
    list.InsertBefore(); // no current: at the front, [e0*, n1]
    EXPECT_EQ(list.GetCurrElmtIndex(), 0);
    list.InsertBeforeAndCopy(name.get()); // [n0, e1*, n2]
    EXPECT_EQ(list.GetCurrElmtIndex(), 1);
    list.InsertAfter(); // [n0, e1, e2*, n3]
    EXPECT_EQ(list.GetCurrElmtIndex(), 2);
    // An index past the end makes the last element current: index 3 of four.
    list.SetCurrElmt(99);
    EXPECT_EQ(list.GetCurrElmtIndex(), 3);
    list.RemoveCurrFromList(); // the last went: the previous is current
    EXPECT_EQ(list.GetCurrElmtIndex(), 2);
    list.SetCurrElmt(0);
    list.RemoveCurrFromList(); // the next is current
    EXPECT_EQ(list.GetCurrElmtIndex(), 0);
    EXPECT_EQ(list.Count(), 2);
    list.Prepend();
    // Index 1 is the element Prepend added, moved one place by PrependCopy; AppendCopy chains on
    // the call before and adds the fifth element at the end.
    list.PrependCopy(name.get()).AppendCopy(name.get());
    EXPECT_EQ(list.GetCurrElmtIndex(), 1);
    EXPECT_EQ(list.Count(), 5);
}

TEST(CertType, AnswersToItsNameAndToFwAsnInt)
{
    fwASN_CertType type;
    // A CertType answers GetType for its own name and for fwAsnInt, but not for an unrelated type.
    EXPECT_EQ(type.GetType("fwAsnInt"), &type);
    EXPECT_EQ(type.GetType("fwASN_CertType"), &type);
    EXPECT_EQ(type.GetType("fwASN_Signed"), nullptr);
    ASSERT_EQ(decode_hex(type, "020107"), 0);
    std::unique_ptr<fwAsnType> copy(type.Dup());
    // The copy keeps the dynamic type, so TypeName is still the CertType's.
    EXPECT_STREQ(copy->TypeName(), "fwASN_CertType");
    EXPECT_EQ(encode_hex(*copy), "020107");
}

// Every own type's encoding is something the openssl tool can parse.
TEST(OwnTypes, OpensslReadsEveryEncoding)
{
    fwASN_Name name;
    ASSERT_EQ(decode_hex(name, kName), 0);
    fwASN_DNList list;
    // AppendCopy chains, giving a list of two copies of the name.
    list.AppendCopy(name.get()).AppendCopy(name.get());
    fwASN_DNTime dn_time;
    // A 15-character UTCTime is refused; the 13-character one on the next line decodes.
    ASSERT_EQ(decode_hex(dn_time, std::string("3031") + kName + "170f3930303130313030303030305a"), -1)
        << "a 15-character UTCTime is not one";
    ASSERT_EQ(decode_hex(dn_time, std::string("302f") + kName + "170d3939303130313030303030305a"), 0);
    fwASN_DNTimeChain chain;
    chain.AppendCopy(dn_time.get());
    fwASN_CertDataElm elm;
    ASSERT_EQ(decode_hex(elm, std::string("3027020203e8") + kName + "020102"), 0);
    fwASN_CertDataList data;
    data.AppendCopy(elm.get());
    fwASN_IssuerAndSubject both;
    // kName is 64 hex characters, 32 bytes, so two of them make the 0x40 content length that
    // follows 30.
    ASSERT_EQ(decode_hex(both, std::string("3040") + kName + kName), 0);
    fwASN_Signed signed_value;
    ASSERT_EQ(decode_hex(signed_value, "30103003020105300506032a030403020000"), 0);
    fwASN_AttributeValue value;
    ASSERT_EQ(decode_hex(value, "300e300c0603551d130101ff04023000"), 0);
    fwASN_PrincipalName upn;
    ASSERT_EQ(decode_hex(upn, "0c0161"), 0);
    fwASN_CertType type;
    ASSERT_EQ(decode_hex(type, "020101"), 0);

    TempDir dir;
    const fwAsnType *values[] = {&list, &dn_time,      &chain, &elm, &data,
                                 &both, &signed_value, &value, &upn, &type};
    for (const fwAsnType *v : values) {
        hvBinBuf der;
        // BEnc returns how many bytes it wrote, so more than 0 means something was encoded.
        ASSERT_GT(v->BEnc(der), 0) << v->TypeName();
        std::string file =
            dir.write("value.der", std::string(reinterpret_cast<const char *>(der.Data()), der.Len()));
        // Besides the exit status, the output is searched for "rror", so that both Error and error
        // count as a failure.
        CommandResult r = run("openssl asn1parse -inform DER -in " + file + " 2>&1");
        EXPECT_EQ(r.status, 0) << v->TypeName() << ": " << r.out;
        EXPECT_EQ(r.out.find("rror"), std::string::npos) << v->TypeName() << ": " << r.out;
    }
}

TEST(TypedAny, RegisteredKeysDecodeAsTheirTypes)
{
    ASN1_OBJECT *upn = OBJ_txt2obj("1.3.6.1.4.1.311.20.2.3", 1);
    ASN1_OBJECT *data = OBJ_txt2obj("1.2.840.113549.1.7.1", 1);
    ASN1_OBJECT *other = OBJ_txt2obj("1.2.3.4", 1);
    // d2i_ASN1_TYPE moves p past what it reads, so p is set again to each buffer's start.
    const unsigned char *p;
    Bytes utf8 = unhex("0c0161"), printable = unhex("130161"), octets = unhex("040101");
    p = utf8.data();
    ASN1_TYPE *utf8_any = d2i_ASN1_TYPE(nullptr, &p, 3);
    p = printable.data();
    ASN1_TYPE *printable_any = d2i_ASN1_TYPE(nullptr, &p, 3);
    p = octets.data();
    ASN1_TYPE *octets_any = d2i_ASN1_TYPE(nullptr, &p, 3);

    std::unique_ptr<fwAsnType> typed(fwAsnAny_DecodeOid(upn, utf8_any));
    ASSERT_NE(typed, nullptr);
    ASSERT_NE(typed->GetType("fwASN_PrincipalName"), nullptr);
    // The UTF8String value gives choice 2; a PrintableString under the same key gives null, since
    // PrincipalName takes neither that tag nor any other.
    EXPECT_EQ(static_cast<fwASN_PrincipalName *>(typed.get())->choiceId, 2);
    EXPECT_EQ(fwAsnAny_DecodeOid(upn, printable_any), nullptr);
    typed.reset(fwAsnAny_DecodeOid(data, octets_any));
    ASSERT_NE(typed, nullptr);
    EXPECT_STREQ(typed->TypeName(), "fwAsnOcts");
    EXPECT_EQ(fwAsnAny_DecodeOid(other, octets_any), nullptr) << "unregistered: held raw";
    // fwAsnAny_NewForInt gives an fwAsnInt for 1 and null for 2.
    typed.reset(fwAsnAny_NewForInt(1));
    ASSERT_NE(typed, nullptr);
    EXPECT_STREQ(typed->TypeName(), "fwAsnInt");
    EXPECT_EQ(fwAsnAny_NewForInt(2), nullptr);

    // typed owns only what DecodeOid and NewForInt returned; the ASN1_TYPE and ASN1_OBJECT values
    // are still freed here with their OpenSSL calls.
    ASN1_TYPE_free(utf8_any);
    ASN1_TYPE_free(printable_any);
    ASN1_TYPE_free(octets_any);
    ASN1_OBJECT_free(upn);
    ASN1_OBJECT_free(data);
    ASN1_OBJECT_free(other);
}

} // namespace
