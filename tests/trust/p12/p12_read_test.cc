// Reading PKCS#12 files that the openssl tool exported: the MAC and
// encryption choices it offers, the chain of an end entity, an
// intermediate and a root, and passwords with bytes from 0x80 on.
#include <gtest/gtest.h>

#include <cstring>

#include "trust/p12/p12_test_support.h"

namespace {

class P12Read : public ToolCaSuite {
protected:
    static void SetUpTestSuite()
    {
        ToolCaSuite::SetUpTestSuite();
        ee_pem = ca->inter.IssueCert("ee", test_key("ec"), "/O=Fjordvik/CN=gateway-7");
    }

    inline static std::string ee_pem;
};

int read(const Bytes &file, const char *password, p12__contents &out, fwString &text)
{
    return p12__read(file.data(), file.size(), password, out, text);
}

TEST_F(P12Read, ToolExportsAreReadOrRefusedAsTheirMacAndCiphersAllow)
{
    const char *wrong = "The password you have typed is incorrect. \nPlease note that the password is "
                        "case-sensitive.\nMake sure the Caps Lock is not accidentally on.";
    struct Case {
        const char *args;
        const char *password; // for reading; the file's is "abcd"
        int rc;
        const char *text;
        size_t keys;
        size_t certs;
    };
    const Case cases[] = {
        {"-certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1", "abcd", 0, "", 1, 1},
        {"-legacy", "abcd", 0, "", 1, 1},
        {"-legacy -nomaciter", "abcd", 0, "", 1, 1},
        {"-legacy -certpbe PBE-SHA1-RC4-128 -keypbe PBE-SHA1-2DES", "abcd", 0, "", 1, 1},
        {"-legacy", "abce", -1, wrong, 0, 0},
        {"-legacy", "ABCD", -1, wrong, 0, 0},
        {"-legacy -nomac", "abcd", -1, "Corrupted PKCS#12 file", 0, 0},
        // The tool's own default: a SHA-256 MAC and AES keys.
        {"", "abcd", -1, "Unexpected digest len 32", 0, 0},
        // Without a password the encrypted safe and the shrouded key are
        // skipped and the MAC is not looked at.
        {"-legacy", nullptr, 0, "", 0, 0},
        {"-keypbe NONE -certpbe NONE -nomac", nullptr, 0, "", 1, 1},
        {"-keypbe NONE -certpbe NONE -legacy", nullptr, 0, "", 1, 1},
    };
    std::string key = test_key("rsa2048");
    std::string cert = ca->tool.root("self", key, "/CN=single");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.args) + " / " + (c.password ? c.password : "(none)"));
        Bytes file = ca->tool.export_p12(key, cert, {}, "abcd", c.args);
        p12__contents contents;
        fwString text("left over");
        ASSERT_EQ(read(file, c.password, contents, text), c.rc) << text.getstr();
        EXPECT_STREQ(text.getstr(), c.text);
        ASSERT_EQ(contents.keys.size(), c.keys);
        ASSERT_EQ(contents.certs.size(), c.certs);
        if (c.keys == 1) {
            EXPECT_EQ(key_der(contents.keys[0].key.get(), FW_PK_FORMAT_PUBLIC_DER), pem_key_public_der(key));
            ASSERT_EQ(contents.keys[0].chain.size(), 1u);
            EXPECT_EQ(der_of(contents.keys[0].chain[0].get()), ca->tool.der(cert));
        }
    }
}

TEST_F(P12Read, EndEntityIntermediateAndRootGiveOneChainAndOnlyTheRootStaysARoot)
{
    Bytes file = ca->tool.export_p12(test_key("ec"), ee_pem, {ca->inter.CertPem(), ca->root.CertPem()},
                                     "abcd", "-legacy -name gw7");
    p12__contents contents;
    fwString text;
    ASSERT_EQ(read(file, "abcd", contents, text), 0) << text.getstr();
    ASSERT_EQ(contents.keys.size(), 1u);
    const p12__key &key = contents.keys[0];
    EXPECT_EQ(key.name, "gw7");
    EXPECT_EQ(key.id.Len(), 20u);
    EXPECT_EQ(key_der(key.key.get(), FW_PK_FORMAT_PUBLIC_DER), pem_key_public_der(test_key("ec")));
    ASSERT_EQ(key.chain.size(), 3u);
    EXPECT_EQ(der_of(key.chain[0].get()), ca->tool.der(ee_pem));
    EXPECT_EQ(der_of(key.chain[1].get()), ca->tool.der(ca->inter.CertPem()));
    EXPECT_EQ(der_of(key.chain[2].get()), ca->tool.der(ca->root.CertPem()));
    ASSERT_GE(key.anchor, 0);
    EXPECT_EQ(der_of(contents.certs[key.anchor].cert.get()), ca->tool.der(ca->root.CertPem()));
    // The end entity carries the key's name, which is not its subject: only
    // a compare of the certificates themselves drops it from the roots.
    std::vector<Bytes> roots;
    for (const p12__cert &entry : contents.certs)
        if (entry.root)
            roots.push_back(der_of(entry.cert.get()));
    EXPECT_EQ(roots, std::vector<Bytes>{ca->tool.der(ca->root.CertPem())});

    // A failed read leaves what an earlier one gave.
    EXPECT_EQ(read(file, "abce", contents, text), -1);
    EXPECT_EQ(contents.keys.size(), 1u);
    EXPECT_EQ(contents.certs.size(), 3u);
}

TEST(P12Text, CopyKeepsWithinTheBufferAndEndsWithANul)
{
    struct Case {
        int size;
        const char *copied;
    };
    const Case cases[] = {
        {1, ""}, {4, "Cor"}, {23, "Corrupted PKCS#12 file"}, {64, "Corrupted PKCS#12 file"}};
    for (const Case &c : cases) {
        char buf[64];
        memset(buf, 'x', sizeof buf);
        p12__copy_text(fwString("Corrupted PKCS#12 file"), buf, c.size);
        EXPECT_STREQ(buf, c.copied) << c.size;
        if (c.size < 64) {
            EXPECT_EQ(buf[c.size], 'x') << c.size;
        }
    }
    char one = 'x';
    p12__copy_text(fwString("text"), &one, 0);
    EXPECT_EQ(one, 'x');
    p12__copy_text(fwString(), &one, 1);
    EXPECT_EQ(one, '\0');
}

TEST_F(P12Read, PasswordsAreTheirBytesNotTheirUtf8)
{
    std::string key = test_key("rsa1024");
    // Not UTF-8: the tool falls back to the bytes, as the library does.
    Bytes bytewise = ca->tool.export_p12(key, ca->inter.CertPem(), {}, "\xff\xfe\xfd\xfc", "-legacy");
    p12__contents contents;
    fwString text;
    EXPECT_EQ(read(bytewise, "\xff\xfe\xfd\xfc", contents, text), 0) << text.getstr();
    EXPECT_EQ(contents.keys.size(), 1u);
    // Valid UTF-8: the tool keys from its UTF-16, which is not the byte form.
    Bytes utf16 = ca->tool.export_p12(key, ca->inter.CertPem(), {}, "p\xc3\xa4ss", "-legacy");
    EXPECT_EQ(read(utf16, "p\xc3\xa4ss", contents, text), -1);
    EXPECT_NE(std::string(text.getstr()).find("The password you have typed is incorrect."),
              std::string::npos);
}

TEST(P12ReadBad, BrokenBuffersGiveTheirError)
{
    struct Case {
        Bytes file;
        const char *password;
        const char *text;
    };
    const Case cases[] = {
        {{}, "abcd", "Error decoding PKCS#12 file"},
        {{0x30, 0x03, 0x02, 0x01, 0x03}, "abcd", "Error decoding PKCS#12 file"},
        {{0x30, 0x03, 0x02, 0x01, 0x03}, nullptr, "Error decoding PKCS#12 file"},
        // version 3, authSafe of content type data without content, no MAC.
        {unhex("3010020103300b06092a864886f70d010701"), "abcd", "Corrupted PKCS#12 file"},
        {unhex("3010020103300b06092a864886f70d010701"), nullptr, "Error decoding PKCS#12 file"},
        // An empty AuthenticatedSafe with a byte after it, and a PFX with one.
        {unhex("3017020103301206092a864886f70d010701a0050403300000"), nullptr, "Error decoding PKCS#12 file"},
        {unhex("3016020103301106092a864886f70d010701a0040402300000"), nullptr, "Error decoding PKCS#12 file"},
    };
    for (const Case &c : cases) {
        p12__contents contents;
        fwString text;
        EXPECT_EQ(p12__read(c.file.data(), c.file.size(), c.password, contents, text), -1) << hex(c.file);
        EXPECT_STREQ(text.getstr(), c.text) << hex(c.file);
    }
    Bytes empty = unhex("3016020103301106092a864886f70d010701a00404023000");
    p12__contents contents;
    fwString text("left over");
    EXPECT_EQ(p12__read(empty.data(), empty.size(), nullptr, contents, text), 0);
    EXPECT_STREQ(text.getstr(), "");
}

} // namespace
