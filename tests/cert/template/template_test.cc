// Certificate templates: what fwSignCertificate issues passes the openssl
// tool's verification, the TBSCertificate rules, and reusing a template.
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <functional>
#include <vector>

#include "cert/cert_test_support.h"
#include "cert/ext/ext_test_support.h"
#include "cert/sign/sign_test_support.h"
#include "cert/template/fwCertTemplate.h"
#include "cert/x509/x509_test_support.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "support/captured_lines.h"

namespace {

// Loads the test EC key through the openssl tool; the public form is cut from a
// SubjectPublicKeyInfo down to its last 65 bytes, the uncompressed P-256 point (one format byte
// and two 32-byte coordinates), before import on that curve.
KeyPtr ec_key(bool priv)
{
    Bytes der =
        priv ? tool_bytes("ec -in " + test_key("ec") + " -outform DER")
             : tool_bytes("ec -in " + test_key("ec") + " -pubout -conv_form uncompressed -outform DER");
    if (!priv) // the point: the last 65 bytes of the SubjectPublicKeyInfo
        der.erase(der.begin(), der.end() - 65);
    return KeyPtr(fwImportECDSAKey(priv ? FW_PK_FORMAT_PRIVATE_DER : FW_PK_FORMAT_PUBLIC_DER, der.data(),
                                   static_cast<int>(der.size()), NID_X9_62_prime256v1));
}

// A template for a leaf with the 1024-bit key, issued by the certificate
// whose subject is issuer.
void fill_leaf(fwCertTemplate &tmpl, const Bytes &issuer, fwPubKey *key)
{
    // Serial 0x2a is the 42 that the printout test expects.
    tmpl.SetSerialNum(0x2a);
    // The issuer is copied from the issuing certificate's subject, so the openssl tool can chain
    // the leaf to it.
    tmpl.SetIssuer(*cert_of(issuer)->Subject());
    tmpl.SetSubject(fwDN("CN=issued.example.test,O=Example"));
    tmpl.SetNotBefore(k2030);
    tmpl.SetNotAfter(k2031);
    tmpl.SetKey(key);
}

// Writes the DER as PEM and runs openssl verify against the shared root, with -no_check_time since
// the leaf is valid only from 2030; an intermediate PEM goes in as -untrusted. Returns "OK" on
// exit status 0, otherwise the tool's combined output, so a failure shows why.
std::string verify(ToolCerts &tool, const hvBinBuf &der, const std::string &untrusted = "")
{
    std::string pem = tool.pem_file("issued", Bytes(der.Data(), der.Data() + der.Len()));
    CommandResult r = run("openssl verify -no_check_time -CAfile " + Pki::get().root_pem +
                          (untrusted.empty() ? "" : " -untrusted " + untrusted) + " " + pem + " 2>&1");
    return r.status == 0 ? "OK" : r.out;
}

TEST(Template, IssuedCertificatesPassTheTool)
{
    const Pki &pki = Pki::get();
    ToolCerts tool;
    KeyPtr leaf_key = rsa_key(1024, false), root_key = rsa_key(2048), p256_key = ec_key(true);
    ASSERT_TRUE(p256_key);
    fwGeneralNames names;
    // 19 is the length of the DNS name.
    fwGeneralName dns(fwGN_DNS, "issued.example.test", 19);
    names.Add(&dns);

    fwCertTemplate tmpl;
    fill_leaf(tmpl, pki.root, leaf_key.get());
    tmpl.AddExtension(oid_of("2.5.29.17"), 0, new fwExtGN(kExtNameSubjectAltNames, &names));
    hvBinBuf der;
    // Signs with the root's private half; fwSignCertificate returns 0 and fills der on success.
    ASSERT_EQ(fwSignCertificate(tmpl, *root_key, FW_MD_SHA256, der), 0);
    EXPECT_EQ(verify(tool, der), "OK");
    CertPtr issued = cert_of(Bytes(der.Data(), der.Data() + der.Len()));
    ASSERT_TRUE(issued->OK());
    // Version 3 though none was set, because the template carries an extension.
    EXPECT_EQ(issued->Version(), 3);
    int serial = 0;
    EXPECT_EQ(issued->SerialNum(serial), 0);
    EXPECT_EQ(serial, 0x2a);
    EXPECT_EQ(issued->notBefore(), k2030);
    EXPECT_EQ(issued->notAfter(), k2031);
    EXPECT_STREQ(issued->Subject()->GetStr(), "CN=issued.example.test,O=Example");
    ASSERT_NE(issued->AltNames(), nullptr);
    // MatchCert returns 0 for a match.
    EXPECT_EQ(tmpl.MatchCert(issued.get()), 0);

    hvBinBuf bad;
    // InvalidSignCertificate still returns 0, but what it writes fails both the tool and the
    // signature check with the root's public key.
    ASSERT_EQ(InvalidSignCertificate(tmpl, *root_key, FW_MD_SHA256, bad), 0);
    EXPECT_NE(verify(tool, bad), "OK");
    CertPtr bad_cert = cert_of(Bytes(bad.Data(), bad.Data() + bad.Len()));
    EXPECT_NE(bad_cert->VerifySig(cert_of(pki.root)->PubKey()), 0);

    // Issued by the P-256 intermediate: ecdsa-with-SHA256.
    fwCertTemplate by_ec;
    fill_leaf(by_ec, pki.p256, leaf_key.get());
    // The same der buffer takes the EC-signed leaf; verification then needs the P-256 intermediate
    // as an untrusted link between leaf and root.
    ASSERT_EQ(fwSignCertificate(by_ec, *p256_key, FW_MD_SHA256, der), 0);
    EXPECT_EQ(verify(tool, der, pki.p256_pem), "OK");
    EXPECT_EQ(cert_of(Bytes(der.Data(), der.Data() + der.Len()))->signatureSignAlgorithm(), FW_PK_ALG_ECDSA);
}

// X509_get_version counts from 0: 0 for v1 and 2 for v3. Unset, the version follows the
// extensions; set, it wins even over them, so SetVersion(3) gives 2 and SetVersion(1) with an
// extension gives 0.
TEST(Template, VersionField)
{
    KeyPtr key = rsa_key(1024, false), root_key = rsa_key(2048);
    struct Case {
        int set_version; // 0: not set
        bool extension;
        long want;
    } cases[] = {{0, false, 0}, {0, true, 2}, {3, false, 2}, {1, true, 0}};
    for (const Case &c : cases) {
        fwCertTemplate tmpl;
        fill_leaf(tmpl, Pki::get().root, key.get());
        if (c.set_version)
            tmpl.SetVersion(c.set_version);
        if (c.extension)
            tmpl.AddExtension(oid_of("2.5.29.19"), 1, new fwBasicConstraint(0, -1));
        hvBinBuf der;
        ASSERT_EQ(fwSignCertificate(tmpl, *root_key, FW_MD_SHA256, der), 0);
        EXPECT_EQ(X509_get_version(x509_of(Bytes(der.Data(), der.Data() + der.Len())).get()), c.want)
            << c.set_version << " " << c.extension;
    }
}

TEST(Template, PreparationFailures)
{
    KeyPtr key = rsa_key(1024, false), root_key = rsa_key(2048), ec = ec_key(true);
    // An AuthorityInfoAccess with one OCSP URI entry, built by hand for the last case.
    AUTHORITY_INFO_ACCESS *ocsp_only = sk_ACCESS_DESCRIPTION_new_null();
    ACCESS_DESCRIPTION *ad = ACCESS_DESCRIPTION_new();
    // The method object that ACCESS_DESCRIPTION_new made is freed before being replaced.
    ASN1_OBJECT_free(ad->method);
    ad->method = OBJ_nid2obj(NID_ad_OCSP);
    ASN1_IA5STRING *text = ASN1_IA5STRING_new();
    ASN1_STRING_set(text, "http://ocsp.example.test", -1);
    // set0 hands the IA5 text to the location name, and the push hands the description to the
    // stack, so freeing the stack at the end releases all three.
    GENERAL_NAME_set0_value(ad->location, GEN_URI, text);
    sk_ACCESS_DESCRIPTION_push(ocsp_only, ad);

    struct Case {
        const char *line;
        std::function<void(fwCertTemplate &)> spoil;
        fwPubKey *signer;
        fw_md_type md;
    } cases[] = {
        {"PrepareTBSCert: no notafter", [](fwCertTemplate &t) { t.SetNotAfter(-1); }, root_key.get(),
         FW_MD_SHA256},
        {"PrepareTBSCert: no serial number", [](fwCertTemplate &t) { t.SetSerialNum(nullptr); },
         root_key.get(), FW_MD_SHA256},
        {"PrepareTBSCert: no subject", [](fwCertTemplate &t) { t.ResetSubject(); }, root_key.get(),
         FW_MD_SHA256},
        {"PrepareTBSCert: no key", [](fwCertTemplate &t) { t.SetKey(nullptr); }, root_key.get(),
         FW_MD_SHA256},
        {"fwSignCertificate: couldn't find the oid of md type: 1", [](fwCertTemplate &) {}, ec.get(),
         FW_MD_MD5},
        {"PrepareTBSCert: can't compose the extensions",
         [](fwCertTemplate &t) {
             // A subject-alternative-name extension built with no names cannot be composed.
             t.AddExtension(oid_of("2.5.29.17"), 0,
                            new fwExtGN(kExtNameCRLDistPoints, static_cast<const fwGeneralNames *>(nullptr)));
         },
         root_key.get(), FW_MD_SHA256},
        {"PrepareTBSCert: can't compose the extensions",
         [&](fwCertTemplate &t) {
             // The OCSP-only access list is also refused at composition.
             t.AddExtension(oid_of("1.3.6.1.5.5.7.1.1"), 0, new fwAuthorityInfoAccess(ocsp_only));
         },
         root_key.get(), FW_MD_SHA256},
    };
    // Each case starts from a complete leaf template and spoils one thing; the signer must return
    // -1, print the named line and leave der empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        fwCertTemplate tmpl;
        fill_leaf(tmpl, Pki::get().root, key.get());
        c.spoil(tmpl);
        CapturedLines lines;
        hvBinBuf der;
        EXPECT_EQ(fwSignCertificate(tmpl, *c.signer, c.md, der), -1);
        EXPECT_TRUE(lines.has(c.line));
        EXPECT_EQ(der.Len(), 0u);
    }
    AUTHORITY_INFO_ACCESS_free(ocsp_only);
}

// The file and debug printouts of a template: the fields that are set, the
// key line (the two "Has" texts end without a line end), the extensions;
// an absent serial reads "null". Every debug line gets a line end of its own.
TEST(Template, Printouts)
{
    // Pins the time zone for the date lines below.
    UtcZone utc;
    KeyPtr pub = rsa_key(1024, false), priv = rsa_key(1024);
    fwCertTemplate full, empty;
    // This template holds the private key and public_only holds only the public key; that choice
    // picks the "Has" text in the key line.
    fill_leaf(full, Pki::get().root, priv.get());
    full.SetVersion(2);
    full.AddExtension(oid_of("2.5.29.19"), 1, new fwBasicConstraint(0, -1));
    fwCertTemplate public_only;
    public_only.SetSerialNum(5);
    public_only.SetKey(pub.get());
    const std::string fields = "\tVersion 2\n"
                               "\tSerial Number: 42\n"
                               "\tIssuer: O=Example,CN=Test Root\n"
                               "\tSubject: CN=issued.example.test,O=Example\n"
                               "\tNot Before: Tue Jan 1 00:00:00 2030 Local Time\n"
                               "\tNot After: Wed Jan 1 00:00:00 2031 Local Time\n";
    struct FileCase {
        const char *name;
        const fwCertTemplate &tmpl;
        const char *title;
        std::string want;
    } file_cases[] = {
        {"all fields, private key, an extension", full, "Issued",
         "\tIssued:\n" + fields +
             "\tHas private and public keys.\tExtensions:\n\t\tBasic Constraint (Critical):\n\t\t\tnot CA\n"},
        {"public key only", public_only, nullptr, "\tSerial Number: 5\n\tHas only public key."},
        {"nothing set", empty, nullptr, "\tSerial Number: null\n\tDoes not have keys.\n"},
    };
    for (const FileCase &c : file_cases) {
        SCOPED_TRACE(c.name);
        // Both calls of file_text, the second with its flag set, must give the same text.
        EXPECT_EQ(file_text([&](FILE *f) { c.tmpl.Fprint(f, c.title, 1); }), c.want);
        EXPECT_EQ(file_text([&](FILE *f) { c.tmpl.Fprint(f, c.title, 1); }, true), c.want);
    }

    // The key's own debug lines are captured first, so the expected list can include them whatever
    // they say.
    std::vector<std::string> key_lines;
    {
        CapturedLines lines;
        priv->Herror();
        key_lines = lines.all();
    }
    ASSERT_FALSE(key_lines.empty());
    std::vector<std::string> want = {"Issued:\n",
                                     "Version 2\n",
                                     "Serial Number: 42\n",
                                     "Issuer: O=Example,CN=Test Root\n",
                                     "Subject: CN=issued.example.test,O=Example\n",
                                     "Not Before: Tue Jan 1 00:00:00 2030 Local Time\n",
                                     "Not After: Wed Jan 1 00:00:00 2031 Local Time\n",
                                     "Key: \n"};
    want.insert(want.end(), key_lines.begin(), key_lines.end());
    // The extension block ends with a blank line.
    want.push_back("Extensions:\n\tBasic Constraint (Critical):\n\t\tnot CA\n\n");
    CapturedLines lines;
    full.Herror("Issued");
    EXPECT_EQ(lines.all(), want);
    lines.clear();
    // Without a title the header reads "Certificate Template:"; unset fields are skipped, but the
    // serial still prints as null.
    empty.Herror();
    EXPECT_EQ(lines.all(), (std::vector<std::string>{"Certificate Template:\n", "Serial Number: null\n",
                                                     "Key: \n", "\n"}));
    lines.clear();
    // With dodebugprt at 0, Herror prints nothing.
    dodebugprt = 0;
    full.Herror("Issued");
    EXPECT_TRUE(lines.all().empty()) << "nothing without debug printing";
}

TEST(Template, ReuseAndKeyMatching)
{
    KeyPtr key = rsa_key(1024, false), other_key = rsa_key(2048, false), root_key = rsa_key(2048);
    fwCertTemplate tmpl;
    fill_leaf(tmpl, Pki::get().root, key.get());
    tmpl.AddExtension(oid_of("2.5.29.19"), 1, new fwBasicConstraint(1, -1));
    fwCertTemplate copy(tmpl);
    EXPECT_EQ(copy.PubKey(), key.get()) << "the key is shared";
    EXPECT_NE(copy.GetExt(oid_of("2.5.29.19")), tmpl.GetExt(oid_of("2.5.29.19"))) << "extensions are copied";

    // A cleared template issues none of the earlier extensions: a stale
    // cA=TRUE would make a CA of the next certificate.
    tmpl.Clear();
    // Clear drops the key and returns the version to -1, the unset value.
    EXPECT_EQ(tmpl.PubKey(), nullptr);
    EXPECT_EQ(tmpl.Version(), -1);
    fill_leaf(tmpl, Pki::get().root, key.get());
    hvBinBuf der;
    ASSERT_EQ(fwSignCertificate(tmpl, *root_key, FW_MD_SHA256, der), 0);
    CertPtr issued = cert_of(Bytes(der.Data(), der.Data() + der.Len()));
    EXPECT_EQ(issued->GetBasicConstraint(), nullptr);

    fwCertTemplate keyless, other;
    other.SetKey(other_key.get());
    CertPtr root = cert_of(Pki::get().root);
    // A template without a key matches any certificate. With a key it matches only a certificate
    // that holds that key, so the 2048-bit key fails the leaf but matches the root.
    EXPECT_EQ(keyless.MatchCert(issued.get()), 0);
    EXPECT_EQ(keyless.MatchCert(root.get()), 0);
    EXPECT_EQ(tmpl.MatchCert(issued.get()), 0);
    EXPECT_EQ(other.MatchCert(issued.get()), -1);
    EXPECT_EQ(other.MatchCert(root.get()), 0) << "the root has the 2048-bit key";
}

} // namespace
