// Certificates: the fields of the tool's certificates of every key kind,
// the printouts, the extension getters and the public key.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cert/asntext/asn_int.h"
#include "cert/cert_test_support.h"
#include "cert/ext/ext_test_support.h"
#include "cert/x509/x509_test_support.h"
#include "support/captured_lines.h"

namespace {

// Renders through Sprint into a fresh stream and returns the text. The level is cast to
// fwCertHerrorDetails so that tests can also pass numbers outside the named values, such as 4.
std::string printout(fwCert &cert, int level, int indent = 0)
{
    FwStream out;
    cert.Sprint(&out, static_cast<fwCertHerrorDetails>(level), indent);
    return out.GetBuf();
}

// Each case runs twice: once decoding the DER, and once wrapping the TLS library's certificate of
// the same bytes. Both paths must agree on the error text, version, serial, signature algorithms,
// key and full printout.
TEST(Certificate, FieldsPerKeyKind)
{
    const Pki &pki = Pki::get();
    // An empty serial skips the serial checks. serial_rc and serial_value are what the integer
    // form of SerialNum returns and stores. For the leaf, whose serial prints as five octets, that
    // form returns -1 and leaves the value at 0.
    struct Case {
        const char *name;
        const Bytes &der;
        const char *error; // "" for an OK certificate
        int version;
        const char *serial;
        int serial_rc, serial_value;
        int sign_alg, sign_md;
        const char *key; // "" when not asked
    } cases[] = {
        {"RSA root", pki.root, "", 3, "1000", 0, 1000, FW_PK_ALG_RSA, FW_MD_SHA256, "RSA 2048"},
        {"P-256 intermediate", pki.p256, "", 3, "4096", 0, 4096, FW_PK_ALG_RSA, FW_MD_SHA256, "ECDSA 256"},
        {"P-384 intermediate", pki.p384, "", 3, "4097", 0, 4097, FW_PK_ALG_RSA, FW_MD_SHA256, "ECDSA 384"},
        {"P-521 self-signed, version 1", pki.p521, "", 1, "7", 0, 7, FW_PK_ALG_ECDSA, FW_MD_SHA512,
         "ECDSA 521"},
        {"leaf, five-octet serial", pki.leaf, "", 3, "0080000000", -1, 0, FW_PK_ALG_ECDSA, FW_MD_SHA256,
         "RSA 1024"},
        {"DSA", pki.dsa, "DSA key not supported", 1, "", 0, 0, 0, 0, ""},
        {"Ed25519", pki.ed25519, "Not RSA key", 1, "", 0, 0, 0, 0, ""},
        {"brainpool", pki.brainpool, "Error decoding ECDSA key", 1, "", 0, 0, 0, 0, ""},
        {"no bytes", Bytes(), "Empty data", 0, "", 0, 0, 0, 0, ""},
    };
    // The same fields whether the certificate decodes its DER or reads the
    // TLS library's certificate of it.
    for (const Case &c : cases)
        for (bool from_library : {false, true}) {
            // The trace names both the case and the construction path, so a failure shows which of
            // the two disagreed.
            SCOPED_TRACE(std::string(c.name) + (from_library ? ", from the library's certificate" : ""));
            X509Ptr x = x509_of(c.der);
            // The library path builds from the X509 object that x509_of made from the same DER.
            // The other path decodes the bytes.
            CertPtr cert = from_library ? CertPtr(new fwCert(x.get())) : decode_cert(c.der);
            if (cert->OK()) {
                // An OK certificate must keep its input DER byte for byte. It is compared as hex
                // so that a mismatch prints readable bytes.
                EXPECT_EQ(hex(cert->GetBuf(), cert->BufLen()), hex(c.der));
            }
            // A null error string counts as empty, which is what every OK case expects.
            const char *error = cert->Error().getstr();
            EXPECT_STREQ(error ? error : "", c.error);
            EXPECT_EQ(cert->OK(), *c.error == '\0');
            // The version is checked even for refused certificates: the DSA, Ed25519 and brainpool
            // cases report 1, and empty input reports 0.
            EXPECT_EQ(cert->Version(), c.version);
            // The remaining getters are only meaningful on a certificate that decoded.
            if (!cert->OK())
                continue;
            if (*c.serial) {
                EXPECT_STREQ(fwAsnInt_2_string(cert->SerialNum()).getstr(), c.serial);
                int value = 0;
                // The integer overload returns a status code and writes through the reference, so
                // value starts at 0 to show what a -1 return leaves behind.
                EXPECT_EQ(cert->SerialNum(value), c.serial_rc);
                EXPECT_EQ(value, c.serial_value);
            }
            // These are the algorithms of the issuer's signature, not of the certificate's own
            // key. For example, the P-256 intermediate is signed by the RSA root, so it gives
            // FW_PK_ALG_RSA while its key is "ECDSA 256".
            EXPECT_EQ(cert->signatureSignAlgorithm(), c.sign_alg);
            EXPECT_EQ(cert->signatureHashAlgorithm(), c.sign_md);
            fwPubKey *key = cert->PubKey();
            ASSERT_NE(key, nullptr);
            // Every algorithm other than ECDSA is labelled "RSA", which is enough because only RSA
            // and ECDSA keys reach this point.
            EXPECT_EQ(std::string(key->algorithm() == FW_PK_ALG_ECDSA ? "ECDSA " : "RSA ") +
                          std::to_string(key->GetLen(FW_PK_LEN_BITS)),
                      c.key);
            // A second call must hand back the same pointer, not a new key.
            EXPECT_EQ(cert->PubKey(), key) << "the key is made once";
            // Both construction paths must print the full-field text exactly as cert_of's
            // certificate of the same DER does.
            EXPECT_EQ(printout(*cert, fwCERT_ALL_FIELDS), printout(*cert_of(c.der), fwCERT_ALL_FIELDS));
        }
}

TEST(Certificate, PrintoutsPerLevel)
{
    // Kept alive for the whole test so that the validity lines print the fixed times shown below.
    UtcZone utc;
    CertPtr leaf = cert_of(Pki::get().leaf);
    ASSERT_TRUE(leaf->OK()) << leaf->Error().getstr();
    // The full printout at indent 1. The distribution-point list shows only the http URI; the ftp
    // one in the certificate is dropped by the decoder, as the debug test below shows.
    const std::string all = "\tX509 Certificate Version 3\n"
                            "\tUnhandled critical extension 1.2.3.4.5\n"
                            "\tSerial Number: 0080000000\n"
                            "\tIssuer: O=Example,CN=Test P-256 CA\n"
                            "\tSubject: CN=leaf.example.test\n"
                            "\tNot valid before: Tue Jan 1 00:00:00 2030 Local Time\n"
                            "\tNot valid after:  Wed Jan 1 00:00:00 2031 Local Time\n"
                            "\tSignature Algorithm: ECDSA with SHA-256  Public key: RSA (1024 bits)\n"
                            "\tExtensions:\n"
                            "\t\tDevice Data:\n"
                            "\t\t\tID=unit-7\n"
                            "\t\tAuthority Info Access:\n"
                            "\t\tCRL distribution Points:\n"
                            "\t\t\tURI: http://crl.example.test/p256.crl\n"
                            "\t\tSubject Alternate names:\n"
                            "\t\t\tDNS: leaf.example.test\n"
                            "\t\t\tIP: 192.0.2.7\n"
                            "\t\tExtended Key Usage:\n"
                            "\t\t\tclientAuth\n"
                            "\t\tKey Usage:\n"
                            "\t\t\tdigitalSignature\n";
    // Levels 0 and 1 print only the subject. Levels 2, 3 and 4 all give the same full text here,
    // because Sprint adds no key description at level 3.
    struct Case {
        int level;
        std::string want;
    } cases[] = {
        {0, "\tSubject: CN=leaf.example.test\n"},
        {1, "\tSubject: CN=leaf.example.test\n"},
        {2, all},
        {3, all},
        {4, all},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printout(*leaf, c.level, 1), c.want) << "level " << c.level;

    // A refused certificate prints only its error line, at the requested indent.
    CertPtr dsa = decode_cert(Pki::get().dsa);
    EXPECT_EQ(printout(*dsa, 2, 1), "\tError: DSA key not supported\n");

    FwStream buf;
    // Decodes the raw leaf bytes and prints them at the full level, which must equal the
    // certificate's own printout.
    fwCert_Sprint_certbuf(&buf, reinterpret_cast<const char *>(Pki::get().leaf.data()),
                          static_cast<int>(Pki::get().leaf.size()), 1);
    EXPECT_EQ(std::string(buf.GetBuf()), all);
    FwStream empty;
    // An empty buffer prints a prefix and the error text run together, with no line end.
    fwCert_Sprint_certbuf(&empty, "", 0, 1);
    EXPECT_EQ(std::string(empty.GetBuf()), "\tempty bufEmpty data");
}

// The file and debug printouts carry the same text as the stream one; level 3
// adds the cached key's own debug description after a "PubKey:" line.
TEST(Certificate, FileAndDebugPrintouts)
{
    // Fixes the validity times in every printout compared below.
    UtcZone utc;
    const Bytes &der = Pki::get().leaf;
    const char *buf = reinterpret_cast<const char *>(der.data());
    const int len = static_cast<int>(der.size());
    CertPtr leaf = cert_of(der);
    CertPtr dsa = decode_cert(Pki::get().dsa);
    // all2 has two tabs of indent, for the file cases. all0 has none, matching the debug lines,
    // which carry no tabs.
    const std::string all2 = printout(*leaf, 2, 2), all0 = printout(*leaf, 2, 0);
    // Checks that the indent-2 text starts with the version line, so that the cases below compare
    // against a real printout.
    ASSERT_EQ(all2.rfind("\t\tX509 Certificate Version 3\n", 0), 0u) << all2;

    struct FileCase {
        const char *name;
        std::function<void(FILE *)> print;
        std::string want;
    } file_cases[] = {
        {"certificate, level 1", [&](FILE *f) { leaf->Fprint(f, fwCERT_SUBJECT_ONLY, 2); },
         "\t\tSubject: CN=leaf.example.test\n"},
        {"certificate, level 3", [&](FILE *f) { leaf->Fprint(f, fwCERT_WITH_KEY, 2); }, all2},
        {"refused certificate", [&](FILE *f) { dsa->Fprint(f, fwCERT_ALL_FIELDS, 1); },
         "\tError: DSA key not supported\n"},
        {"buffer", [&](FILE *f) { fwCert_Fprint_certbuf(f, buf, len, 2); }, all2},
        {"empty buffer", [&](FILE *f) { fwCert_Fprint_certbuf(f, "", 0, 2); }, "\t\tempty bufEmpty data"},
        {"undecodable buffer", [&](FILE *f) { fwCert_Fprint_certbuf(f, "nonsense", 8, 0); },
         "Error decoding buffer after trying both DER and Base64 formats"},
    };
    for (const FileCase &c : file_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_text(c.print), c.want);
        // With the second argument set, file_text prints to a null file, which must still produce
        // the same text.
        EXPECT_EQ(file_text(c.print, true), c.want) << "a null file is standard output";
    }

    // The key's own debug lines, as level 3 must repeat them.
    std::vector<std::string> key_lines;
    {
        // Lines are collected only while this object lives, so the scope closes before key_lines
        // is used.
        CapturedLines lines;
        leaf->PubKey()->Herror();
        key_lines = lines.all();
    }
    // An empty key description would make the level-3 case indistinguishable from level 2 with a
    // header.
    ASSERT_FALSE(key_lines.empty());
    // Every debug line ends with a line end of its own.
    std::vector<std::string> with_key = {"PubKey:\n"};
    with_key.insert(with_key.end(), key_lines.begin(), key_lines.end());
    // At level 3 the key lines come first, then the full certificate text, which ends with an
    // extra line end.
    with_key.push_back(all0 + "\n");
    // Decoding the buffer writes the decoder's own lines first.
    std::vector<std::string> decoded = {"handleCRLDistributionPoints: unsupported uri format "
                                        "ftp://crl.example.test/p256.crl\n"};
    // Decoding the buffer first logs the skipped ftp distribution point. That line precedes the
    // level-3 output.
    decoded.insert(decoded.end(), with_key.begin(), with_key.end());

    struct DebugCase {
        const char *name;
        std::function<void()> print;
        std::vector<std::string> want;
    } debug_cases[] = {
        {"level 1", [&] { leaf->Herror(fwCERT_SUBJECT_ONLY); }, {"Subject: CN=leaf.example.test\n\n"}},
        {"level 2", [&] { leaf->Herror(fwCERT_ALL_FIELDS); }, {all0 + "\n"}},
        {"level 3", [&] { leaf->Herror(fwCERT_WITH_KEY); }, with_key},
        {"level above 3 prints as 2",
         [&] { leaf->Herror(static_cast<fwCertHerrorDetails>(4)); },
         {all0 + "\n"}},
        {"refused certificate", [&] { dsa->Herror(fwCERT_WITH_KEY); }, {"Error: DSA key not supported\n\n"}},
        {"buffer", [&] { fwCert_Herror_buf(buf, len); }, decoded},
        {"empty buffer",
         [&] { fwCert_Herror_buf("", 0); },
         {"fwCert_Herror_buf: empty buf\n", "fwSigned::fwSigned: Empty data\n", "Error: Empty data\n\n"}},
    };
    for (const DebugCase &c : debug_cases) {
        SCOPED_TRACE(c.name);
        {
            // The first run is captured with debug printing on, and its lines are compared as a
            // list.
            CapturedLines lines;
            c.print();
            EXPECT_EQ(lines.all(), c.want);
        }
        CapturedLines quiet;
        // With dodebugprt cleared, the same call must emit no captured lines.
        dodebugprt = 0;
        c.print();
        EXPECT_TRUE(quiet.all().empty()) << "nothing without debug printing";
    }
}

TEST(Certificate, PemAndDerAreTheSameCertificate)
{
    const Pki &pki = Pki::get();
    // The openssl tool prints the root as PEM text, which is then passed straight to the byte
    // constructor.
    std::string pem = command_output("openssl x509 -in " + pki.root_pem);
    CertPtr from_pem(
        new fwCert(reinterpret_cast<const unsigned char *>(pem.data()), static_cast<unsigned>(pem.size())));
    CertPtr from_der = cert_of(pki.root);
    ASSERT_TRUE(from_pem->OK());
    // The certificates read from PEM and from DER compare equal, and the PEM one stores the DER
    // bytes.
    EXPECT_TRUE(*from_pem == *from_der);
    EXPECT_EQ(hex(from_pem->GetBuf(), from_pem->BufLen()), hex(pki.root));
    CertPtr other = cert_of(pki.p256);
    EXPECT_FALSE(*other == *from_der);

    // fwCert_Decode returns null for a null pointer, a zero length, a refused DSA certificate, and
    // DER followed by one extra byte.
    EXPECT_EQ(fwCert_Decode(nullptr, 10), nullptr);
    EXPECT_EQ(fwCert_Decode("x", 0), nullptr);
    EXPECT_EQ(fwCert_Decode(reinterpret_cast<const char *>(pki.dsa.data()), static_cast<int>(pki.dsa.size())),
              nullptr);
    Bytes trailing = pki.root;
    trailing.push_back(0);
    EXPECT_EQ(
        fwCert_Decode(reinterpret_cast<const char *>(trailing.data()), static_cast<int>(trailing.size())),
        nullptr);
    // The decoded certificate belongs to the caller and is released with fwCert_Free.
    fwCert *decoded =
        fwCert_Decode(reinterpret_cast<const char *>(pki.root.data()), static_cast<int>(pki.root.size()));
    ASSERT_NE(decoded, nullptr);
    EXPECT_STREQ(fwCert_GetSubject(decoded)->GetStr(), from_der->Subject()->GetStr());
    fwCert_Free(decoded);
}

TEST(Certificate, ExtensionGettersAndSignatures)
{
    const Pki &pki = Pki::get();
    CertPtr root = cert_of(pki.root), p256 = cert_of(pki.p256), p384 = cert_of(pki.p384),
            leaf = cert_of(pki.leaf);

    ASSERT_NE(root->GetBasicConstraint(), nullptr);
    EXPECT_EQ(root->GetBasicConstraint()->IsCA(), 1);
    // The root reports path length -1, the P-256 CA reports 0.
    EXPECT_EQ(root->GetBasicConstraint()->PathLen(), -1);
    EXPECT_EQ(p256->GetBasicConstraint()->PathLen(), 0);
    EXPECT_EQ(root->IsCritical(oid_of("2.5.29.19")), 1);
    EXPECT_EQ(root->UnhandledCritExt(), nullptr);
    // No key-usage extension allows every use.
    EXPECT_EQ(p384->KeyUsage(), nullptr);
    // The leaf's key usage holds only digitalSignature, so keyCertSign is refused for it.
    EXPECT_EQ(p384->HasKeyUsage(keyCertSign), 1);
    EXPECT_EQ(leaf->HasKeyUsage(keyCertSign), 0);
    EXPECT_EQ(leaf->HasKeyUsage(digitalSignature), 1);

    ASSERT_NE(leaf->UnhandledCritExt(), nullptr);
    EXPECT_EQ(dotted(leaf->UnhandledCritExt()->get()), "1.2.3.4.5");
    ASSERT_NE(leaf->AltNames(), nullptr);
    // There are two alternative names, the DNS name and the IP address in the printout. There is
    // one distribution point, because the ftp point is dropped.
    EXPECT_EQ(leaf->AltNames()->Count(), 2);
    ASSERT_NE(leaf->DistPoints(), nullptr);
    EXPECT_EQ(leaf->DistPoints()->Count(), 1);
    EXPECT_EQ(root->DistPoints(), nullptr);
    ASSERT_NE(leaf->ExtKeyUsage(), nullptr);
    EXPECT_EQ(leaf->ExtKeyUsage()->HasUsage(fwEKU_CLIENT_AUTH), 1);
    ASSERT_NE(leaf->AuthInfoAccess(), nullptr);
    // The extensions after the unhandled critical one are not read.
    EXPECT_EQ(leaf->SubjectKeyId(), nullptr);

    // Each certificate verifies with its issuer's key, not with another.
    EXPECT_EQ(root->VerifySig(root->PubKey()), 0);
    EXPECT_EQ(p256->VerifySig(root->PubKey()), 0);
    EXPECT_EQ(p384->VerifySig(root->PubKey()), 0);
    EXPECT_EQ(leaf->VerifySig(p256->PubKey()), 0);
    // The leaf was signed by the P-256 CA, so the P-384 CA's key must fail.
    EXPECT_NE(leaf->VerifySig(p384->PubKey()), 0);
}

TEST(Certificate, ParametersToCurve)
{
    struct Case {
        const char *der;
        int nid;
    } cases[] = {
        {"06082a8648ce3d030107", NID_X9_62_prime256v1},
        {"06052b81040022", NID_secp384r1},
        {"06052b81040023", NID_secp521r1},
        {"06092b2403030208010107", 0}, // brainpoolP256r1
        {"0500", 0},                   // no named curve
        {"06082a8648ce3d0301", 0},     // length beyond the bytes
        {"0681082a8648ce3d030107", 0}, // a long-form length
        {"06082a8648ce3d03010700", 0}, // a byte after the OID
    };
    for (const Case &c : cases) {
        Bytes der = unhex(c.der);
        // Each hex string is turned into bytes. Only the exact OID encoding of one of the three
        // supported curves maps to its NID; anything else gives 0.
        EXPECT_EQ(ECDSA_parameters_to_NID(der.data(), static_cast<int>(der.size())), c.nid) << c.der;
    }
    // A null pointer with length 0 also gives 0.
    EXPECT_EQ(ECDSA_parameters_to_NID(nullptr, 0), 0);
}

} // namespace
