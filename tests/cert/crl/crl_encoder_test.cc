// The CRL encoder: what it signs passes the openssl tool's verification
// with the fields it was given, and its failures keep the last DER.
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include "cert/cert_test_support.h"
#include "cert/crl/crl_test_support.h"
#include "cert/crl/fwCRL_Encoder.h"
#include "cert/ext/ext_test_support.h"
#include "cert/sign/sign_test_support.h"
#include "cert/x509/x509_test_support.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "support/captured_lines.h"

namespace {

// An encoder of the RSA root with the given update times.
fwPKobjPtr<fwCRL_Encoder> root_encoder(long this_update, long next_update)
{
    fwPKobjPtr<fwCRL_Encoder> enc(new fwCRL_Encoder(8));
    CertPtr root = cert_of(Pki::get().root);
    // The issuer is the root's subject, which lets the tool match the signed CRL to the root
    // certificate given as -CAfile.
    enc->SetIssuer(*root->Subject());
    enc->SetThisUpdate(this_update);
    enc->SetNextUpdate(next_update);
    return enc;
}

// Builds an issuing distribution point limited to user certificates, with one URI as its full
// name.
fwExtension *users_only_point()
{
    fwGeneralNames names;
    // 32 is the byte count of the URI text passed with it.
    fwGeneralName uri(fwGN_URI, "http://crl.example.test/root.crl", 32);
    names.Add(&uri);
    return new fwIssuingDP(fwCRL_USERS_ONLY, &names);
}

// The dotted identifier of the issuing distribution point extension.
const char kIDP[] = "2.5.29.28";

TEST(CrlEncoder, SignedCrlPassesTheTool)
{
    const Pki &pki = Pki::get();
    auto enc = root_encoder(k2030, k2031);
    CertPtr leaf = cert_of(pki.leaf);
    fwAsnInt long_serial;
    ASSERT_EQ(decode_hex(long_serial, "02050102030405"), 0);
    // There are three ways to add an entry: a small number, a multi-octet INTEGER, and a
    // certificate whose serial is used. Each new serial returns 1.
    EXPECT_EQ(enc->AddRevokedCertificate(5, k2030 + 60), 1);
    EXPECT_EQ(enc->AddRevokedCertificate(long_serial, k2030 + 120), 1);
    EXPECT_EQ(enc->AddRevokedCertificate(*leaf, k2030 + 180), 1);
    // The extension object is handed to the encoder as a raw heap pointer.
    enc->AddExtension(oid_of(kIDP), 1, users_only_point());
    EXPECT_TRUE(enc->IsEntryExist(leaf.get())) << "lookups work while building";

    KeyPtr key = rsa_key(2048);
    hvBinBuf der;
    // SignCRL returns 0 on success and writes the signed DER into der.
    ASSERT_EQ(enc->SignCRL(*key, FW_MD_SHA256, der), 0);
    // The encoder also keeps the signed DER, so GetBuf and BufLen must give the same bytes.
    EXPECT_EQ(hex(der), hex(enc->GetBuf(), enc->BufLen()));

    ToolCerts tool;
    std::string path = write_file(tool.dir(), "ours.crl", Bytes(der.Data(), der.Data() + der.Len()));
    // -CAfile makes the tool check the signature, -text prints the fields searched below, and 2>&1
    // folds any error text into r.out.
    CommandResult r =
        run("openssl crl -inform DER -in " + path + " -CAfile " + pki.root_pem + " -noout -text 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    // Serial 80000000 is the leaf's serial, added through the certificate. The first entry's time
    // is k2030 plus 60 seconds.
    for (const char *text :
         {"verify OK", "Version 2 (0x1)", "sha256WithRSAEncryption", "Last Update: Jan  1 00:00:00 2030 GMT",
          "Next Update: Jan  1 00:00:00 2031 GMT", "Serial Number: 05", "Serial Number: 0102030405",
          "Serial Number: 80000000", "Jan  1 00:01:00 2030 GMT", "Only User Certificates",
          "URI:http://crl.example.test/root.crl"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;

    // Reading the output back with the library's own CRL reader must return the three entries, the
    // leaf's time, the users-only type, thisUpdate and the issuer.
    CrlPtr back = crl_of(Bytes(der.Data(), der.Data() + der.Len()));
    ASSERT_TRUE(back->OK());
    EXPECT_EQ(back->GetSize(), 3);
    long when = 0;
    EXPECT_EQ(back->revDate(leaf.get(), &when), 0);
    EXPECT_EQ(when, k2030 + 180);
    EXPECT_EQ(back->Type(), fwCRL_USERS_ONLY);
    EXPECT_EQ(back->thisUpdate(), k2030);
    EXPECT_TRUE(back->Issuer()->Equal(*cert_of(pki.root)->Subject()));
}

TEST(CrlEncoder, VersionAndTimeForms)
{
    // Per the cases, the CRL is version 2 (count 1) when the version is set or an extension is
    // added, and version 1 otherwise. A zero next update leaves nextUpdate out, and a 2050 time
    // takes GeneralizedTime form.
    struct Case {
        const char *what;
        int set_version; // 0: not set
        bool with_point;
        long this_update, next_update;
        long version;          // the TLS library's count, from 0
        const char *this_form; // "utc" or "general"
        bool has_next;
    } cases[] = {
        {"plain", 0, false, k2030, k2031, 0, "utc", true},
        {"with a distribution point", 0, true, k2030, k2031, 1, "utc", true},
        {"version 2 set", 2, false, k2030, 0, 1, "utc", false},
        {"2050", 0, false, 2524608000L, 0, 0, "general", false},
    };
    KeyPtr key = rsa_key(2048);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto enc = root_encoder(c.this_update, c.next_update);
        // A zero set_version leaves SetVersion uncalled, so the encoder's own choice is tested.
        if (c.set_version)
            enc->SetVersion(c.set_version);
        if (c.with_point)
            enc->AddExtension(oid_of(kIDP), 0, users_only_point());
        hvBinBuf der;
        ASSERT_EQ(enc->SignCRL(*key, FW_MD_SHA256, der), 0);
        const unsigned char *p = der.Data();
        // d2i advances the pointer it is given, so it works on a copy and der's data pointer stays
        // untouched.
        X509_CRL *crl = d2i_X509_CRL(nullptr, &p, der.Len());
        ASSERT_NE(crl, nullptr);
        EXPECT_EQ(X509_CRL_get_version(crl), c.version);
        EXPECT_STREQ(ASN1_STRING_type(X509_CRL_get0_lastUpdate(crl)) == V_ASN1_UTCTIME ? "utc" : "general",
                     c.this_form);
        EXPECT_EQ(X509_CRL_get0_nextUpdate(crl) != nullptr, c.has_next);
        // Every version and time form must still verify under the root's public key.
        EXPECT_EQ(X509_CRL_verify(crl, X509_get0_pubkey(x509_of(Pki::get().root).get())), 1);
        X509_CRL_free(crl);
    }
}

TEST(CrlEncoder, SigningFailures)
{
    KeyPtr rsa = rsa_key(2048);
    Bytes ec_der = tool_bytes("ec -in " + test_key("ec") + " -outform DER");
    // The P-256 key is imported from the tool's DER output of the shared EC test key.
    KeyPtr ec(fwImportECDSAKey(FW_PK_FORMAT_PRIVATE_DER, ec_der.data(), static_cast<int>(ec_der.size()),
                               NID_X9_62_prime256v1));
    ASSERT_TRUE(ec);
    // line is the debug text expected from each failure.
    struct Case {
        const char *what;
        bool issuer;
        fwPubKey *key;
        fw_md_type md;
        bool other_extension;
        const char *line;
    } cases[] = {
        {"no issuer", false, rsa.get(), FW_MD_SHA256, false, "no issuer"},
        {"ECDSA with MD5", true, ec.get(), FW_MD_MD5, false, "couldn't find the oid of md type: 1"},
        {"an extension other than the point", true, rsa.get(), FW_MD_SHA256, true,
         "can't compose the extensions"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh encoder, so a failure never sees state left by an earlier case.
        fwCRL_Encoder enc(1);
        enc.SetThisUpdate(k2030);
        if (c.issuer)
            enc.SetIssuer(*cert_of(Pki::get().root)->Subject());
        if (c.other_extension)
            enc.AddExtension(oid_of("2.5.29.19"), 0, new fwBasicConstraint(1, -1));
        CapturedLines lines;
        hvBinBuf der;
        // Every failure returns -1: a missing issuer, a digest with no signature identifier for
        // the key, or an extension that cannot be composed.
        EXPECT_EQ(enc.SignCRL(*c.key, c.md, der), -1);
        EXPECT_TRUE(lines.has(c.line));
        // Nothing was signed before on this encoder, so its stored buffer is still empty after the
        // failure.
        EXPECT_EQ(enc.BufLen(), 0u);
    }
}

TEST(CrlEncoder, EntryRules)
{
    fwCRL_Encoder enc(4);
    long when = 0;
    EXPECT_EQ(enc.AddRevokedCertificate(9, 100), 1);
    // A serial already present returns 0 and keeps its first revocation time.
    EXPECT_EQ(enc.AddRevokedCertificate(9, 200), 0);
    enc.revDate(9, &when);
    EXPECT_EQ(when, 100) << "the first time stays";

    fwCRL_Encoder other(1);
    other.AddRevokedCertificate(9, 300);
    other.AddRevokedCertificate(10, 400);
    // Entries copied from other overwrite serials already present and add new ones, and the call
    // returns 0 here.
    EXPECT_EQ(enc.AddRevokedCertificates(other), 0);
    enc.revDate(9, &when);
    EXPECT_EQ(when, 300) << "copies replace";
    EXPECT_EQ(enc.IsEntryExist(10), 1);

    // Deleting returns 1 when the serial was present and 0 when it was not.
    EXPECT_EQ(enc.DelRevokedCertificate(10), 1);
    EXPECT_EQ(enc.DelRevokedCertificate(10), 0);
    EXPECT_EQ(enc.IsEntryExist(10), 0);

    // SetEntry takes a heap entry and a heap serial. Serial 9 is set through the TLS library's
    // INTEGER, and time 500 replaces the entry already held for 9.
    auto *serial = new fwAsnInt;
    ASN1_INTEGER_set(serial->get(), 9);
    enc.SetEntry(new fwCRLEntry{500}, serial);
    enc.revDate(9, &when);
    EXPECT_EQ(when, 500);
}

} // namespace
