// The texts of validation results: the short text of every code, the long
// text with and without the certificate or CRL it names, and how it is cut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "trust/validate/fwValidationRC.h"
#include "trust/validate/trust_tool_certs.h"

namespace {

// The clock advice that ends the long text of -985, both with and without a CRL; it is appended
// with no space, so the expectations keep exactly the spacing the library produces.
const char kClock[] =
    "Make sure that the time, daylight saving time and date on your machine are well configured.";
// The advice that ends the long text of -984, again appended directly after the sentence before
// it, with its two hyphen-led lines separated by newlines.
const char kPublish[] = "Make sure that:\n- The time, daylight saving time and date on your machine are well "
                        "configured.\n- The CA has issued and published a valid CRL.";
// The short text shared by every code that has no short text of its own, down to the made-up codes
// -9866 and 7 at the end of the table.
const char kGeneral[] = "validation general error";

// One row of expectations per code: the code, its short text, and its long text as produced when
// no chain or CRL is passed.
struct Texts {
    int code;
    const char *short_text;
    std::string long_text; // with no certificate and no CRL
};

// Covers each code the library names, plus -9866 and 7, which fall to the general short text and
// the "Unknown problem. rc = N " long text; the trailing spaces in these texts are part of what
// the library writes.
const Texts kTexts[] = {
    {0, "validate certificate OK.", ""},
    {-1, "validate certificate async.", "Unknown problem. rc = -1 "},
    {-1000, "validate bad input.", "Internal error when handling certificate. "},
    {-999, "The certificate is not valid yet.", "Certificate is not yet valid. "},
    {-998, "Certificate expired.", "Certificate has expired. "},
    {-997, "Unhandled critical extension.", "Certificate contains an unkown critical extension. "},
    {-1002, "Certificate found in Certificate Black List.",
     "Certificate Serial Number found in Black List. "},
    {-1001, "Certificate Chain is not signed by a Trusted CA.",
     "Certificate Chain is not signed by a Trusted CA."},
    {-996, "Certificate issuer is not a CA.", "Issuer in not a CA. "},
    {-995, "The certificate's path length constraint has been exceeded. (err -995).",
     "The certificate's path length constraint has been exceeded. Please contact your administrator for an "
     "updated certificate (err -995)."},
    {-994, "Certificate chain is inconsistent.", "Certificate chain is inconsistent. "},
    {-993, "Bad certificate signature.", "Certificate is badly signed. "},
    {-992, "Wrong certificate key usage.", "Certificate does not contain the required key usage. "},
    {-991, "Certificate revoked.", "Certificate is revoked. "},
    {-990, "No Valid CRL.", "No Valid CRL."},
    {-989,
     "Failed to fetch CRL. Make sure the security gateway has an outgoing http access, and that the proxy "
     "and "
     "DNS servers are well configured.",
     "Validation timed out."},
    {-988, "Entrust blocking error.", "Unknown problem. rc = -988 "},
    {-987, "Certificate name constraints failed.", "Name constraints checking failed."},
    {-986, "Could not retrieve CRL.", "Could not retrieve CRL."},
    {-985,
     "CRL is not yet valid. Make sure that the time, daylight saving time and date on your machine are well "
     "configured.",
     std::string("CRL is not yet valid.") + kClock},
    {-984,
     "CRL has expired. Make sure that:\n- The time, daylight saving time and date on your machine are well "
     "configured.\n- The CA has issued and published a valid CRL.",
     std::string("CRL has expired.") + kPublish},
    {-983, kGeneral, "Decoding reply failed."},
    {-982, kGeneral, "Problems connecting to the OCSP server. Make sure the server is up and running."},
    {-981, kGeneral, "OCSP responder returned a 'malformed request' status reply."},
    {-980, kGeneral, "The OCSP responder returned an 'internal error' status reply."},
    {-979, kGeneral, "OCSP responder returned a 'try later' status reply."},
    {-978, kGeneral, "OCSP responder returned a 'signature required' status reply."},
    {-977, kGeneral, "OCSP responder returned an 'unauthorized' status reply."},
    {-976, kGeneral, "Unknown problem. rc = -976 "},
    {-975, kGeneral, "The status of the checked certificate is unknown."},
    {-974, kGeneral, "No URL to address the OCSP request to."},
    {-973, kGeneral, "Failed to process the OCSP response."},
    {-972, kGeneral, "OCSP response is missing the responder's certificate."},
    {-971, kGeneral, "OCSP response time obsolete. Response considered unreliable."},
    {-970, kGeneral, "Internal Error."},
    {-969, kGeneral, "Filed to post an OCSP request to the OCSP responder."},
    {-968, kGeneral, "Failed to encode data."},
    {-967, "CRL is too big.", "Unknown problem. rc = -967 "},
    {-966, kGeneral, "Unknown problem. rc = -966 "},
    {-965, "validation status unknown.", "Unknown problem. rc = -965 "},
    {-964, kGeneral, "Unknown problem. rc = -964 "},
    {-9866, kGeneral, "Unknown problem. rc = -9866 "},
    {7, kGeneral, "Unknown problem. rc = 7 "},
};

// The long text into an output of outlen bytes that starts filled with
// '#'; what the output holds up to its terminator, or the untouched fill.
std::string long_text(const fwCerts *chain, const fwCRL *crl, int code, int level, int outlen,
                      int subject = 1)
{
    // The output is one byte longer than outlen and filled with '#', so the last byte is a guard
    // that any write beyond outlen bytes would change; for outlen 10 the string holds 11 '#'.
    std::string out(static_cast<size_t>(outlen) + 1, '#');
    fwCert_ValErrToStr_ex(chain, crl, code, level, out.data(), outlen, subject);
    EXPECT_EQ(out.back(), '#') << "wrote past " << outlen << " bytes";
    // With no terminator written, as when outlen is 0, the whole fill comes back, which for outlen
    // 0 is the single guard "#".
    size_t end = out.find('\0');
    return end == std::string::npos ? out : out.substr(0, end);
}

TEST(ValidationText, EveryCodeHasItsShortAndLongText)
{
    for (const Texts &t : kTexts) {
        EXPECT_STREQ(fwValidationRC_GetString(t.code), t.short_text) << t.code;
        // Among all the table's codes, only -991, the revoked code by its texts, may report as
        // revoked.
        EXPECT_EQ(isCertificateRevoked(t.code), t.code == -991) << t.code;
        // One byte of outlen goes to the terminator, so outlen 10 expects the first 9 characters,
        // and outlen 1 the empty string; substr past the end simply yields the whole text.
        for (int outlen : {1024, 100, 10, 1})
            EXPECT_EQ(long_text(nullptr, nullptr, t.code, 0, outlen), t.long_text.substr(0, outlen - 1))
                << t.code << " in " << outlen;
        // With outlen 0 nothing may be written, not even a terminator, so only the guard remains.
        EXPECT_EQ(long_text(nullptr, nullptr, t.code, 0, 0), "#") << t.code;
    }
}

// A CA, a certificate it issued with fixed dates and an extension nothing
// handles, and a CRL of the CA with fixed update times.
struct Named {
    ToolCerts tool;
    // The expected dates below print the certificate and CRL times exactly as their UTC strings
    // give them, for example 300110000000Z as Thu Jan 10 00:00:00 2030; utc is held for the whole
    // life of the fixture.
    UtcZone utc;
    std::string ca_pem;
    CertPtr ca, leaf, no_ext;
    // Filled in the constructor with the leaf first and then the CA, so level 0 names the leaf and
    // level 1 its issuer.
    fwCerts chain{2};
    fwPKobjPtr<fwCRL> crl;

    Named()
    {
        // The CA's extensions allow it to sign both certificates and CRLs, as the leaf and the CRL
        // below need.
        Bytes ca_der = tool.self_signed(test_key("rsa2048"), "/CN=Text Root/O=Example",
                                        {"basicConstraints=critical,CA:TRUE", "keyUsage=keyCertSign,cRLSign"},
                                        "-set_serial 1 -sha256");
        // The CA in PEM form, which from_ca and crl take as their issuer.
        ca_pem = tool.pem_file("ca", ca_der);
        ca = cert_of(ca_der);
        // The serial 0A1B prints as "0a1b" in the -1002 text, the critical extension 1.2.3.4.5 is
        // named by -997, and the validity from 2030-01-10 to 2031-01-10 gives the -999 and -998
        // dates.
        leaf = cert_of(tool.from_ca(test_key("rsa1024"), "/CN=leaf.example.test", ca_pem, test_key("rsa2048"),
                                    {"1.2.3.4.5 = critical,DER:0500"}, "0A1B", "300110000000Z",
                                    "310110000000Z"));
        // The certificate of the other chain: its -1002 text shows serial 80, and its -997 text
        // names no extension.
        no_ext = cert_with_serial(tool, "0x80");
        chain.Add(leaf.get());
        fwCert_Save(leaf.get());
        chain.Add(ca.get());
        fwCert_Save(ca.get());
        // A CRL with no revoked entries whose update times 2026-01-15 and 2026-02-15 are the ones
        // printed for -985 and -984.
        Bytes der = tool.crl(ca_pem, test_key("rsa2048"), {}, {}, "260115000000Z", "260215000000Z");
        crl.reset(new fwCRL(der.data(), static_cast<unsigned>(der.size())));
    }
};

TEST(ValidationText, LongTextsNameTheCertificateOrCrl)
{
    Named n;
    // Without all three decoded, the name and date expectations below would not hold.
    ASSERT_TRUE(n.leaf->OK() && n.ca->OK() && n.crl->OK());
    // The leaf's subject, which is appended to a text only when subject is 1 and the level points
    // into the chain.
    const std::string leaf = n.leaf->Subject()->GetStr();
    const std::string issuer = n.ca->Subject()->GetStr();
    EXPECT_NE(leaf.find("leaf.example.test"), std::string::npos) << leaf;
    fwCerts other(1);
    other.Add(n.no_ext.get());
    fwCert_Save(n.no_ext.get());

    struct Case {
        const fwCerts *chain;
        const fwCRL *crl;
        int code, level, subject;
        std::string text;
    };
    // Only levels 0 and 1 exist in the chain, so levels -1 and 2 add no name; -996 names the
    // issuer found one level up as well as the leaf; the CRL cases at level 1 take their dates
    // from the CRL; with a null chain nothing is named.
    const Case cases[] = {
        {&n.chain, nullptr, -991, 0, 1, "Certificate is revoked. " + leaf},
        {&n.chain, nullptr, -991, 0, 0, "Certificate is revoked. "},
        {&n.chain, nullptr, -991, -1, 1, "Certificate is revoked. "},
        {&n.chain, nullptr, -991, 2, 1, "Certificate is revoked. "},
        {&n.chain, nullptr, -999, 0, 0, "Certificate will be valid only from Thu Jan 10 00:00:00 2030. "},
        {&n.chain, nullptr, -998, 0, 0, "Certificate has expired in Fri Jan 10 00:00:00 2031. "},
        {&n.chain, nullptr, -997, 0, 0, "Certificate contains an unkown critical extension - 1.2.3.4.5. "},
        {&other, nullptr, -997, 0, 0, "Certificate contains an unkown critical extension. "},
        {&n.chain, nullptr, -1002, 0, 0,
         "Certificate Serial Number found in Black List. Serial Number: 0a1b."},
        {&other, nullptr, -1002, 0, 0, "Certificate Serial Number found in Black List. Serial Number: 80."},
        {&n.chain, nullptr, -996, 0, 1, "Issuer " + issuer + " is not a CA. " + leaf},
        {&n.chain, n.crl.get(), -985, 1, 0,
         std::string("CRL will be valid only from Thu Jan 15 00:00:00 2026. ") + kClock},
        {&n.chain, n.crl.get(), -984, 1, 0,
         std::string("CRL has expired in Sun Feb 15 00:00:00 2026. ") + kPublish},
        {nullptr, n.crl.get(), -991, 0, 1, "Certificate is revoked. "},
    };
    // 1024 bytes hold every expected text whole.
    for (const Case &c : cases)
        EXPECT_EQ(long_text(c.chain, c.crl, c.code, c.level, 1024, c.subject), c.text)
            << c.code << " at " << c.level;

    // The short form shows the subject and names no CRL.
    char out[100];
    // The short form takes no CRL and no subject flag, yet it still appends the subject; with 100
    // bytes, at most 99 characters fit before the terminator.
    fwCert_ValErrToStr(&n.chain, -991, 0, out, sizeof out);
    EXPECT_EQ(std::string(out), ("Certificate is revoked. " + leaf).substr(0, 99));
}

TEST(ValidationText, LongTextStopsAtItsWorkBuffer)
{
    ToolCerts tool;
    std::string subject = "/CN=long";
    // Twenty-four OUs of about 60 characters each make the subject longer than 1100 characters.
    for (int i = 0; i < 24; ++i)
        subject += "/OU=unit " + std::to_string(i) + " " + std::string(50, 'x');
    CertPtr cert = cert_of(tool.self_signed(test_key("rsa1024"), subject));
    ASSERT_TRUE(cert->OK());
    std::string name = cert->Subject()->GetStr();
    // Only a name this long pushes the text past the cut checked below.
    ASSERT_GT(name.size(), 1100u);
    fwCerts chain(1);
    chain.Add(cert.get());
    fwCert_Save(cert.get());

    // Even with 4096 bytes offered, the text stops at 1023 characters, the most a 1024-byte work
    // buffer holds before its terminator.
    std::string text = long_text(&chain, nullptr, -993, 0, 4096);
    EXPECT_EQ(text, ("Certificate is badly signed. " + name).substr(0, 1023));
}

} // namespace
