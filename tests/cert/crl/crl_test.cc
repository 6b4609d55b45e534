// Revocation lists: the tool's CRLs with and without an issuing
// distribution point, serial lookups, which certificates a CRL covers, and
// the printout.
#include <gtest/gtest.h>

#include <openssl/x509v3.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "cert/cert_test_support.h"
#include "cert/crl/crl_test_support.h"
#include "cert/crl/fwCRLs.h"
#include "cert/ext/ext_test_support.h"
#include "cert/x509/x509_test_support.h"
#include "support/captured_lines.h"
#include "support/test_keys.h"

namespace {

// The first second of 2038, which every later time reads as.
const long k2038 = 2145916800;

// A CRL of the P-256 CA made by the tool, with the revoked serials and
// the CRL extension lines.
Bytes p256_crl(ToolCerts &tool, const std::vector<std::pair<std::string, std::string>> &revoked,
               const std::vector<std::string> &crl_ext, const std::string &next = "20550101000000Z")
{
    // thisUpdate is 1 Jan 2030 as a UTCTime. The default next update is a 2055 GeneralizedTime,
    // which the reader turns into k2038.
    return tool.crl(Pki::get().p256_pem, test_key("ec"), revoked, crl_ext, "300101000000Z", next);
}

// A CRL the tool will not write, signed here with the P-256 CA's key:
// serials in the given order, and no nextUpdate.
Bytes crafted_crl(const std::vector<std::pair<long, long>> &revoked)
{
    X509Ptr ca = x509_of(Pki::get().p256);
    PkeyPtr key = read_key(test_key("ec"));
    X509_CRL *crl = X509_CRL_new();
    // 1 is the TLS library's count from 0, so this is a version 2 CRL.
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.get()));
    ASN1_TIME *last = ASN1_TIME_set(nullptr, k2030);
    X509_CRL_set1_lastUpdate(crl, last);
    ASN1_TIME_free(last);
    // Nothing here checks for repeated serials, so duplicates reach the signed list.
    for (const auto &[serial, when] : revoked) {
        X509_REVOKED *entry = X509_REVOKED_new();
        ASN1_INTEGER *number = ASN1_INTEGER_new();
        // ASN1_INTEGER_set takes a long. The set calls copy their argument, which is why each
        // temporary is freed right after.
        ASN1_INTEGER_set(number, serial);
        X509_REVOKED_set_serialNumber(entry, number);
        ASN1_INTEGER_free(number);
        ASN1_TIME *t = ASN1_TIME_set(nullptr, when);
        X509_REVOKED_set_revocationDate(entry, t);
        ASN1_TIME_free(t);
        X509_CRL_add0_revoked(crl, entry);
    }
    X509_CRL_sign(crl, key.get(), EVP_sha256());
    unsigned char *der = nullptr;
    int len = i2d_X509_CRL(crl, &der);
    // A failed encoding gives a negative len, which becomes an empty byte vector.
    Bytes bytes(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    X509_CRL_free(crl);
    return bytes;
}

// Prints the CRL into a stream at the given detail level. Per the Printout test, level 1 is the
// header, 2 adds the extensions and 3 adds the entries.
std::string printout(const fwCRL &crl, int level)
{
    FwStream out;
    crl.Sprint(&out, static_cast<fwCertHerrorDetails>(level), 1);
    return out.GetBuf();
}

TEST(Crl, ToolCrlFieldsAndLookups)
{
    ToolCerts tool;
    // 0x80000000 takes five content octets, 0x0102030405 too; 0x02030405
    // four.
    CrlPtr crl = crl_of(p256_crl(tool,
                                 {{"05", "300102000000Z"},
                                  {"80000000", "300103000000Z"},
                                  {"0102030405", "300104000000Z"},
                                  {"02030405", "300105000000Z"}},
                                 {}));
    // On a decode failure the CRL's own error text is shown.
    ASSERT_TRUE(crl->OK()) << crl->Error().getstr();
    EXPECT_EQ(crl->GetSize(), 4);
    EXPECT_EQ(crl->thisUpdate(), k2030);
    EXPECT_EQ(crl->nextUpdate(), k2038) << "a GeneralizedTime after 2050 reads as 2038";
    EXPECT_EQ(crl->Type(), fwCRL_ALL);
    EXPECT_EQ(crl->DistPoints(), nullptr);
    // The issuer string must equal the CA certificate's subject string.
    EXPECT_STREQ(crl->Issuer()->GetStr(), CertPtr(cert_of(Pki::get().p256))->Subject()->GetStr());

    const long day = 86400;
    // rc is 0 when the serial is listed and -1 when it is not, and when is the revocation time
    // expected for a hit.
    struct Case {
        int serial;
        int rc;
        long when;
    } cases[] = {
        {5, 0, k2030 + day},
        {6, -1, 0},
        {0x02030405, 0, k2030 + 4 * day},
        {static_cast<int>(0x80000000u), -1, 0}, // four bytes never match five
        {0x0405, -1, 0},
    };
    // revDate fills when only on a hit, so a miss leaves it at 0. 0x0405, the low octets of the
    // long serial, must not match that serial.
    for (const Case &c : cases) {
        long when = 0;
        EXPECT_EQ(crl->revDate(c.serial, &when), c.rc) << c.serial;
        EXPECT_EQ(when, c.when) << c.serial;
        EXPECT_EQ(crl->IsEntryExist(c.serial), c.rc == 0) << c.serial;
    }
    // The leaf's serial 0x80000000 has five content octets, as listed.
    CertPtr leaf = cert_of(Pki::get().leaf), p256 = cert_of(Pki::get().p256);
    long when = 0;
    // The certificate lookup uses the leaf's serial 0x80000000, which was revoked on the second
    // day after k2030.
    EXPECT_EQ(crl->revDate(leaf.get(), &when), 0);
    EXPECT_EQ(when, k2030 + 2 * day);
    // The CA's own serial is not listed.
    EXPECT_EQ(crl->IsEntryExist(p256.get()), 0);
    fwAsnInt long_serial;
    ASSERT_EQ(decode_hex(long_serial, "02050102030405"), 0);
    // GetEntry looks up by the whole INTEGER, so it reaches the five-octet serial that the int
    // lookup cannot express.
    ASSERT_NE(crl->GetEntry(&long_serial), nullptr);
    EXPECT_EQ(crl->GetEntry(&long_serial)->revoked, k2030 + 3 * day);
    EXPECT_EQ(crl->GetEntry(nullptr), nullptr);

    // SetUsed counts each call and records the latest time, and UnSetUsed resets both to 0.
    crl->SetUsed(k2030);
    crl->SetUsed(k2030 + day);
    EXPECT_EQ(crl->GetUsed(), 2u);
    EXPECT_EQ(crl->LastUsed(), k2030 + day);
    crl->UnSetUsed();
    EXPECT_EQ(crl->GetUsed(), 0u);
    EXPECT_EQ(crl->LastUsed(), 0);
}

TEST(Crl, DuplicateSerialsAndNoNextUpdate)
{
    // Serial 5 appears twice, as the first entry and as the last.
    CrlPtr crl = crl_of(crafted_crl({{5, k2030 + 10}, {7, k2030 + 20}, {5, k2030 + 30}}));
    ASSERT_TRUE(crl->OK()) << crl->Error().getstr();
    long when = 0;
    EXPECT_EQ(crl->revDate(5, &when), 0);
    EXPECT_EQ(when, k2030 + 30) << "the entry encoded later wins";
    // A missing nextUpdate reads as -1, and the printout drops its line.
    EXPECT_EQ(crl->nextUpdate(), -1);
    EXPECT_EQ(printout(*crl, 1).find("Next update"), std::string::npos);

    CrlPtr empty = crl_of(crafted_crl({}));
    ASSERT_TRUE(empty->OK());
    EXPECT_EQ(empty->GetSize(), 0);
    // An empty list has no table at all, and lookups simply miss.
    EXPECT_EQ(empty->GetTable(), nullptr);
    CertPtr leaf = cert_of(Pki::get().leaf);
    EXPECT_EQ(empty->revDate(leaf.get(), &when), -1);
    EXPECT_EQ(empty->IsEntryExist(5), 0);
}

TEST(Crl, IssuingDistributionPoints)
{
    ToolCerts tool;
    const std::string url = "URI:http://crl.example.test/p256.crl";
    // The cases cover these points. No extension covers every certificate. Users only matches the
    // leaf as an end entity but not as a CA, and CAs only is the reverse and has no names. A point
    // naming another URI matches neither. Limiting reasons leaves the critical extension
    // unhandled, so it is ignored for type and matching. A critical obsolete point is accepted.
    struct Case {
        const char *what;
        std::vector<std::string> crl_ext;
        const char *unhandled;
        fwCRL_contents type;
        int names;
        int matches_user, matches_ca; // DistPointMatches of the leaf, taken as an end entity and as a CA
    } cases[] = {
        {"none", {}, "", fwCRL_ALL, -1, 1, 1},
        {"users only, the leaf's point",
         {"issuingDistributionPoint = critical,@idp", "[idp]", "fullname = " + url, "onlyuser = TRUE"},
         "",
         fwCRL_USERS_ONLY,
         1,
         1,
         0},
        {"CAs only, no names",
         {"issuingDistributionPoint = critical,@idp", "[idp]", "onlyCA = TRUE"},
         "",
         fwCRL_CA_ONLY,
         0,
         0,
         1},
        {"another point",
         {"issuingDistributionPoint = @idp", "[idp]", "fullname = URI:http://crl.example.test/other.crl"},
         "",
         fwCRL_ALL,
         1,
         0,
         0},
        {"some reasons only, critical",
         {"issuingDistributionPoint = critical,@idp", "[idp]", "fullname = " + url,
          "onlysomereasons = keyCompromise"},
         "2.5.29.28",
         fwCRL_ALL,
         -1,
         1,
         1},
        {"obsolete point, critical", {"2.5.29.26 = critical,DER:3000"}, "", fwCRL_ALL, -1, 1, 1},
    };
    CertPtr leaf = cert_of(Pki::get().leaf), root = cert_of(Pki::get().root);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CrlPtr crl = crl_of(p256_crl(tool, {}, c.crl_ext));
        ASSERT_TRUE(crl->OK()) << crl->Error().getstr();
        // The unhandled critical extension is compared by dotted identifier, and empty text is
        // expected when there is none.
        EXPECT_EQ(dotted(crl->UnhandledCritExt() ? crl->UnhandledCritExt()->get() : nullptr), c.unhandled);
        EXPECT_EQ(crl->Type(), c.type);
        // The number of names, or -1 when there is no distribution point.
        EXPECT_EQ(crl->DistPoints() ? crl->DistPoints()->Count() : -1, c.names);
        EXPECT_EQ(crl->DistPointMatches(*leaf, 0), c.matches_user);
        EXPECT_EQ(crl->DistPointMatches(*leaf, 1), c.matches_ca);
        // Another issuer never matches.
        EXPECT_EQ(crl->DistPointMatches(*root, 1), 0);
    }
}

TEST(Crl, Printout)
{
    // The expected "Local Time" texts are the UTC times, which relies on utc being in scope.
    UtcZone utc;
    ToolCerts tool;
    CrlPtr crl = crl_of(p256_crl(tool, {{"0102030405", "300104000000Z"}, {"05", "300102000000Z"}},
                                 {"issuingDistributionPoint = critical,@idp", "[idp]",
                                  "fullname = URI:http://crl.example.test/p256.crl", "onlyuser = TRUE"},
                                 "301231000000Z"));
    ASSERT_TRUE(crl->OK()) << crl->Error().getstr();
    const std::string head = "\tIssuer: O=Example,CN=Test P-256 CA\n"
                             "\tThis update: Tue Jan 1 00:00:00 2030 Local Time\n"
                             "\tNext update: Tue Dec 31 00:00:00 2030 Local Time\n";
    const std::string exts = "\tExtensions:\n"
                             "\t\tIssuing distribution points (Critical):\n"
                             "\t\t\tOnly contains users\n"
                             "\t\t\tURI: http://crl.example.test/p256.crl\n";
    // Short serials before long ones.
    const std::string entries = "\tCertificate #5\n"
                                "\t\tRevoked at Wed Jan 2 00:00:00 2030 Local Time\n"
                                "\tCertificate #0102030405\n"
                                "\t\tRevoked at Fri Jan 4 00:00:00 2030 Local Time\n";
    // Level 1 prints only the header, 2 adds the extensions, and 3 adds the entries.
    EXPECT_EQ(printout(*crl, 1), head);
    EXPECT_EQ(printout(*crl, 2), head + exts);
    EXPECT_EQ(printout(*crl, 3), head + exts + entries);

    FwStream broken;
    // A buffer that is not a CRL still prints an empty issuer line rather than failing.
    fwCert_Sprint_CRLbuf(&broken, "nonsense", 8, 1);
    EXPECT_STREQ(broken.GetBuf(), "\tIssuer: \n");
}

// The file and debug printouts of a CRL, of raw CRL buffers and of a CRL
// list carry the stream printout's text.
TEST(Crl, FileAndDebugPrintouts)
{
    UtcZone utc;
    ToolCerts tool;
    Bytes der = p256_crl(tool, {{"05", "300102000000Z"}}, {}, "301231000000Z");
    CrlPtr crl = crl_of(der);
    ASSERT_TRUE(crl->OK()) << crl->Error().getstr();
    const std::string head = "Issuer: O=Example,CN=Test P-256 CA\n"
                             "This update: Tue Jan 1 00:00:00 2030 Local Time\n"
                             "Next update: Tue Dec 31 00:00:00 2030 Local Time\n";
    const std::string entry = "Certificate #5\n\tRevoked at Wed Jan 2 00:00:00 2030 Local Time\n";
    // Prefixes each newline-ended line of text with p, to build the indented forms of the expected
    // text.
    auto tabbed = [](const std::string &text, const std::string &p) {
        std::string out;
        for (size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            out += p + text.substr(at, end - at + 1);
        }
        return out;
    };
    const char *buf = reinterpret_cast<const char *>(der.data());
    const int len = static_cast<int>(der.size());
    fwCRLs crls(0);
    crls.Add(new fwCRL(der.data(), static_cast<unsigned>(der.size())));
    // A CRL built from no bytes still takes a place in the list and prints only an empty issuer.
    crls.Add(new fwCRL(static_cast<const unsigned char *>(nullptr), 0));
    // Per the cases, the last Fprint argument is the number of tabs before every line. A list
    // prints a title line with its count and then each CRL one tab deeper, each followed by a
    // blank line, and an empty buffer prints "empty buf" before its issuer.
    struct FileCase {
        const char *name;
        std::function<void(FILE *)> print;
        std::string want;
    } file_cases[] = {
        {"CRL, level 1", [&](FILE *f) { crl->Fprint(f, fwCERT_SUBJECT_ONLY, 2); }, tabbed(head, "\t\t")},
        {"CRL, level 3", [&](FILE *f) { crl->Fprint(f, fwCERT_WITH_KEY, 0); }, head + entry},
        {"buffer", [&](FILE *f) { fwCert_Fprint_CRLbuf(f, buf, len, 1); }, tabbed(head + entry, "\t")},
        {"empty buffer", [&](FILE *f) { fwCert_Fprint_CRLbuf(f, "", 0, 1); }, "\tempty buf\tIssuer: \n"},
        {"undecodable buffer", [&](FILE *f) { fwCert_Fprint_CRLbuf(f, "nonsense", 8, 0); }, "Issuer: \n"},
        {"list with title", [&](FILE *f) { crls.Fprint(f, "Cached", fwCERT_SUBJECT_ONLY, 1); },
         "\tCached: 2 X509 CRLs\n" + tabbed(head, "\t\t") + "\n\t\tIssuer: \n\n"},
        {"list without title", [&](FILE *f) { crls.Fprint(f, nullptr, fwCERT_SUBJECT_ONLY, 0); },
         "2 X509 CRLs\n" + tabbed(head, "\t") + "\n\tIssuer: \n\n"},
    };
    for (const FileCase &c : file_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_text(c.print), c.want);
        // Passing true makes file_text hand a null FILE to the call and capture standard output
        // instead.
        EXPECT_EQ(file_text(c.print, true), c.want) << "a null file is standard output";
    }

    // Herror writes without tabs: one debug line for a CRL, and for a list a count line and then
    // one line per CRL, each ending with a blank line.
    struct DebugCase {
        const char *name;
        std::function<void()> print;
        std::vector<std::string> want;
    } debug_cases[] = {
        {"CRL, level 3", [&] { crl->Herror(fwCERT_WITH_KEY); }, {head + entry + "\n"}},
        {"list with title",
         [&] { crls.Herror("Cached", fwCERT_SUBJECT_ONLY); },
         {"Cached: 2 X509 CRLs\n", head + "\n", "Issuer: \n\n"}},
        {"list without title",
         [&] { crls.Herror(nullptr, fwCERT_SUBJECT_ONLY); },
         {"2 X509 CRLs\n", head + "\n", "Issuer: \n\n"}},
    };
    for (const DebugCase &c : debug_cases) {
        SCOPED_TRACE(c.name);
        CapturedLines lines;
        c.print();
        EXPECT_EQ(lines.all(), c.want);
        lines.clear();
        // With dodebugprt cleared, the same call must add nothing.
        dodebugprt = 0;
        c.print();
        EXPECT_TRUE(lines.all().empty()) << "nothing without debug printing";
    }
}

TEST(Crl, List)
{
    ToolCerts tool;
    fwCRLs crls(0);
    // The first entry failed to decode, and the list keeps it all the same.
    crls.Add(new fwCRL(static_cast<const unsigned char *>(nullptr), 0));
    Bytes der = p256_crl(tool, {}, {});
    crls.Add(new fwCRL(der.data(), static_cast<unsigned>(der.size())));
    EXPECT_EQ(crls.Count(), 2);
    EXPECT_FALSE(crls.Get(0)->OK());
    EXPECT_TRUE(crls.Get(1)->OK());
    // ClearAll on the original must not affect the entries reached through the copy.
    fwCRLs copy(crls);
    crls.ClearAll();
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_TRUE(copy.Get(1)->OK()) << "the copy holds its own references";
}

} // namespace
