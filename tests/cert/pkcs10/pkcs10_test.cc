// PKCS#10 requests: what the library encodes passes "openssl req -verify",
// and the tool's requests of every key kind read into the right template.
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <functional>

#include "cert/cert_test_support.h"
#include "cert/ext/ext_test_support.h"
#include "cert/pkcs10/fwPkcs10.h"
#include "cert/sign/sign_test_support.h"
#include "cert/tool_certs.h"
#include "crypto/ecdsa/hvECDSA.h"

namespace {

// The private key of a test key file as a key object.
KeyPtr private_key(const std::string &name, int nid)
{
    // A nid of 0 marks an RSA key file. The tool turns it into traditional PKCS#1 DER for hvSRSA;
    // other files are EC keys imported on the given curve.
    if (nid == 0) {
        Bytes der = tool_bytes("rsa -in " + test_key(name) + " -traditional -outform DER");
        return KeyPtr(new hvSRSA(FW_PK_FORMAT_PRIVATE_DER, der.data(), static_cast<int>(der.size())));
    }
    Bytes der = tool_bytes("ec -in " + test_key(name) + " -outform DER");
    return KeyPtr(fwImportECDSAKey(FW_PK_FORMAT_PRIVATE_DER, der.data(), static_cast<int>(der.size()), nid));
}

Bytes public_der(fwPubKey *key)
{
    // The first Export call, with no buffer, returns the length needed; the second fills the
    // buffer. A null key or a failed export gives empty bytes.
    int len = key ? key->Export(FW_PK_FORMAT_PUBLIC_DER, nullptr, 0) : -1;
    if (len < 1)
        return {};
    Bytes der(static_cast<size_t>(len));
    key->Export(FW_PK_FORMAT_PUBLIC_DER, der.data(), len);
    return der;
}

TEST(Pkcs10, EncodedRequestsPassTheTool)
{
    ToolCerts tool;
    fwGeneralNames names;
    fwGeneralName dns(fwGN_DNS, "host.example.test", 17);
    names.Add(&dns);
    struct Case {
        const char *key;
        int nid;
        bool extensions;
        const char *password;
        fw_md_type md;
        const char *signature;
    } cases[] = {
        {"rsa1024", 0, false, nullptr, FW_MD_SHA256, "sha256WithRSAEncryption"},
        {"rsa2048", 0, true, "pass\x01word", FW_MD_SHA1, "sha1WithRSAEncryption"},
        {"ec", NID_X9_62_prime256v1, true, nullptr, FW_MD_SHA256, "ecdsa-with-SHA256"},
        {"p384", NID_secp384r1, false, "secret", FW_MD_SHA384, "ecdsa-with-SHA384"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        KeyPtr key = private_key(c.key, c.nid);
        ASSERT_TRUE(key && key->OK());
        fwDN subject("CN=requester,O=Example");
        fwExtensionsList list;
        list.Add(oid_of("2.5.29.17"), 0, new fwExtGN(kExtNameSubjectAltNames, &names));
        hvBinBuf der;
        // The password is passed as raw bytes, and a null password leaves out the
        // challengePassword attribute, as the checks below expect.
        ASSERT_EQ(fwEncode_full_pkcs10_with_password(*key, subject, der, c.extensions ? &list : nullptr,
                                                     reinterpret_cast<const unsigned char *>(c.password),
                                                     c.md),
                  0);
        std::string path = write_file(tool.dir(), "req.der", Bytes(der.Data(), der.Data() + der.Len()));
        // -verify checks the request's self-signature, and -text prints the signature algorithm,
        // attributes and extensions that the checks below search for.
        CommandResult r = run("openssl req -inform DER -in " + path + " -verify -noout -text 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("verify OK"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.signature), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("DNS:host.example.test") != std::string::npos, c.extensions) << r.out;
        EXPECT_EQ(r.out.find("challengePassword") != std::string::npos, c.password != nullptr) << r.out;

        // And back: the same key, subject, names and password.
        fwCertTemplate tmpl;
        hvBinBuf password;
        EXPECT_EQ(fwDecode_full_pkcs10_with_password(der, tmpl, &password), 0);
        // The keys are compared by their public DER exports, not as objects.
        EXPECT_EQ(hex(public_der(tmpl.PubKey())), hex(public_der(key.get())));
        EXPECT_STREQ(tmpl.Subject()->GetStr(), "CN=requester,O=Example");
        EXPECT_EQ(tmpl.GetExt(oid_of("2.5.29.17")) != nullptr, c.extensions);
        // Without a password in the request, the password buffer comes back empty.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(password.Data()), password.Len()),
                  c.password ? c.password : "");
    }
}

// The short encoders are the full one with a fixed argument set: with RSA
// the signature is deterministic, so the requests must be the same bytes.
TEST(Pkcs10, ShortEncodersMatchTheFullOne)
{
    ToolCerts tool;
    KeyPtr key = private_key("rsa1024", 0);
    fwDN subject("CN=requester,O=Example");
    fwGeneralNames names;
    fwGeneralName dns(fwGN_DNS, "host.example.test", 17);
    names.Add(&dns);
    fwExtGN san(kExtNameSubjectAltNames, &names);
    fwExtensionsList one_san;
    one_san.Add(oid_of("2.5.29.17"), 0, new fwExtGN(kExtNameSubjectAltNames, &names));

    // The baseline: the full encoder with no password and SHA-256, fed the extension list each
    // short encoder should amount to.
    auto full = [&](fwExtensionsList *list) {
        hvBinBuf der;
        EXPECT_EQ(fwEncode_full_pkcs10_with_password(*key, subject, der, list, nullptr, FW_MD_SHA256), 0);
        return hex(der);
    };
    struct Case {
        const char *name;
        std::function<int(hvBinBuf &)> encode;
        std::string want;
    } cases[] = {
        {"no extensions", [&](hvBinBuf &der) { return fwEncode_pkcs10(*key, subject, der, FW_MD_SHA256); },
         full(nullptr)},
        {"names",
         [&](hvBinBuf &der) {
             return fwEncode_pkcs10_with_extensions(*key, subject, der, &san, FW_MD_SHA256);
         },
         full(&one_san)},
        {"null names",
         [&](hvBinBuf &der) {
             // Null names give the same bytes as no extensions at all, not an empty extension
             // request.
             return fwEncode_pkcs10_with_extensions(*key, subject, der, nullptr, FW_MD_SHA256);
         },
         full(nullptr)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hvBinBuf der;
        ASSERT_EQ(c.encode(der), 0);
        EXPECT_EQ(hex(der), c.want);
    }

    // The names go out as one non-critical subjectAltName extension request.
    hvBinBuf der;
    ASSERT_EQ(fwEncode_pkcs10_with_extensions(*key, subject, der, &san, FW_MD_SHA256), 0);
    std::string path = write_file(tool.dir(), "req.der", Bytes(der.Data(), der.Data() + der.Len()));
    CommandResult r = run("openssl req -inform DER -in " + path + " -verify -noout -text 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    // openssl prints "critical" after this colon when the flag is set, so the colon directly
    // followed by a space and a newline shows the extension is not critical.
    EXPECT_NE(r.out.find("X509v3 Subject Alternative Name: \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DNS:host.example.test"), std::string::npos) << r.out;
}

TEST(Pkcs10, ToolRequestsDecode)
{
    ToolCerts tool;
    // prompt = no makes the tool take the subject from [dn], and attributes adds the
    // challengePassword that the decoder must return.
    std::string config = tool.dir().write(
        "req.cnf", "[req]\nprompt = no\ndistinguished_name = dn\nattributes = attrs\n"
                   "[dn]\nCN = tool request\nO = Example\n[attrs]\nchallengePassword = open sesame\n");
    struct Case {
        const char *key;
        int bits;
        int alg;
    } cases[] = {
        {"rsa1024", 1024, FW_PK_ALG_RSA},
        {"ec", 256, FW_PK_ALG_ECDSA},
        {"p384", 384, FW_PK_ALG_ECDSA}, // read on its own curve, not P-256
        {"p521", 521, FW_PK_ALG_ECDSA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        std::string path = tool.dir().file("tool.req");
        CommandResult r = run("openssl req -new -config " + config + " -key " + test_key(c.key) +
                              " -addext 'subjectAltName=DNS:tool.example.test'"
                              " -addext 'basicConstraints=critical,CA:FALSE' -outform DER -out " +
                              path + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        Bytes der = read_file(path);
        hvBinBuf buf(der.data(), static_cast<uint32_t>(der.size()));

        // A reused template: the earlier request's extensions must not stay.
        fwCertTemplate tmpl;
        // The template already holds a key usage extension before decoding. The OID check below
        // shows that decoding drops it.
        tmpl.AddExtension(oid_of("2.5.29.15"), 1, new fwKeyUsage(0, nullptr));
        hvBinBuf password;
        EXPECT_EQ(fwDecode_full_pkcs10_with_password(buf, tmpl, &password), 0);
        ASSERT_NE(tmpl.PubKey(), nullptr);
        EXPECT_EQ(tmpl.PubKey()->algorithm(), c.alg);
        EXPECT_EQ(tmpl.PubKey()->GetLen(FW_PK_LEN_BITS), c.bits);
        // The tool writes CN and then O, and GetStr lists them last first.
        EXPECT_STREQ(tmpl.Subject()->GetStr(), "O=Example,CN=tool request");
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(password.Data()), password.Len()),
                  "open sesame");
        // Newest first, and nothing of the template's earlier use.
        EXPECT_EQ(list_oids(tmpl.Extensions()), (std::vector<std::string>{"2.5.29.19", "2.5.29.17"}));

        // One flipped signature byte: decoded, but it does not verify.
        der.back() ^= 1;
        hvBinBuf tampered(der.data(), static_cast<uint32_t>(der.size()));
        // The request still parses but fails verification, giving a negative result. A null
        // password pointer is allowed.
        EXPECT_LT(fwDecode_full_pkcs10_with_password(tampered, tmpl, nullptr), 0);
    }
    hvBinBuf junk(reinterpret_cast<const unsigned char *>("\x30\x03\x02\x01\x00"), 5);
    fwCertTemplate tmpl;
    // Five bytes that are not a request give -1.
    EXPECT_EQ(fwDecode_full_pkcs10_with_password(junk, tmpl, nullptr), -1);
}

} // namespace
