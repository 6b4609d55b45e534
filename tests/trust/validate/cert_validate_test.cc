// One certificate's dates against the grace periods, the black list,
// unhandled critical extensions, and the earliest expiry of a chain.
#include <gtest/gtest.h>

#include "trust/blacklist/fwcert_black_list.h"
#include "trust/validate/cert_grace.h"
#include "trust/validate/path_validate.h"
#include "trust/validate/trust_tool_certs.h"

namespace {

constexpr long kNotBefore = 1767225600; // 2026-01-01 00:00:00 UTC
constexpr long kNotAfter = 1798761600;  // 2027-01-01 00:00:00 UTC

// Certificates of exact dates from "openssl ca": a plain one and one with
// a critical extension nothing handles.
struct Dated {
    ToolCerts tool;
    Bytes plain, critical;

    Dated()
    {
        std::string ca = tool.pem_file("ca", tool.self_signed(test_key("rsa2048"), "/CN=Dates CA",
                                                              {"basicConstraints=critical,CA:TRUE"}));
        plain = tool.from_ca(test_key("rsa1024"), "/CN=dated", ca, test_key("rsa2048"),
                             {"keyUsage = digitalSignature"}, "1234", "260101000000Z", "270101000000Z");
        critical = tool.from_ca(test_key("rsa1024"), "/CN=dated critical", ca, test_key("rsa2048"),
                                {"1.2.3.4.5 = critical,DER:0500"}, "1235", "260101000000Z", "270101000000Z");
    }

    static const Dated &get()
    {
        static const Dated *dated = new Dated;
        return *dated;
    }
};

// The library grace set for a while.
struct LibraryGrace {
    explicit LibraryGrace(int seconds) { fwCertValidate_SetGracePeriod(seconds); }
    ~LibraryGrace() { fwCertValidate_SetGracePeriod(fwCertValidate_GetDefaultGracePeriod()); }
};

TEST(CertValidate, DatesAgainstGraces)
{
    struct Case {
        long now;
        int start_grace, end_grace; // the settings; -1 their defaults
        int library_grace;          // -1 leaves the built-in one
        int rc;
    };
    const Case cases[] = {
        {kNotBefore - 3600, -1, -1, -1, 0},
        {kNotBefore - 7200, -1, -1, -1, 0},
        {kNotBefore - 7201, -1, -1, -1, -999},
        {kNotBefore, 0, -1, -1, 0},
        {kNotBefore - 1, 0, -1, -1, -999},
        {kNotBefore - 20000, 20000, -1, -1, 0},
        {kNotBefore - 50, -1, -1, 50, 0},
        {kNotBefore - 51, -1, -1, 50, -999},
        {kNotBefore - 51, 60, -1, 50, 0}, // the setting beats the library grace
        {kNotAfter, -1, -1, -1, 0},
        {kNotAfter + 1, -1, -1, -1, -998},
        {kNotAfter + 60, -1, 60, -1, 0},
        {kNotAfter + 61, -1, 60, -1, -998},
        {kNotAfter + 1, -1, 0, -1, -998},
    };
    auto cert = cert_of(Dated::get().plain);
    ASSERT_EQ(cert->notBefore(), kNotBefore);
    ASSERT_EQ(cert->notAfter(), kNotAfter);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "now " << c.now << " graces " << c.start_grace << "/"
                                        << c.end_grace << " library " << c.library_grace);
        LibraryGrace library(c.library_grace == -1 ? fwCertValidate_GetDefaultGracePeriod()
                                                   : c.library_grace);
        ValidateParams params;
        params.Set_cert_start_grace(c.start_grace);
        params.Set_cert_end_grace(c.end_grace);
        EXPECT_EQ(fwValidateCert(cert.get(), c.now, params), c.rc);
    }
}

// The checks come in a fixed order: the black list, then critical
// extensions, then dates.
TEST(CertValidate, BlackListAndCriticalExtensionsComeBeforeDates)
{
    auto plain = cert_of(Dated::get().plain);
    auto critical = cert_of(Dated::get().critical);
    auto *list = new fwcert_black_list(10);
    list->Add(*plain->SerialNum());
    ValidateParams listed;
    listed.Set_BlackList(list);
    fwcert_black_list::free(list);
    ValidateParams defaults;

    EXPECT_EQ(fwValidateCert(plain.get(), kNotBefore, listed), -1002);
    EXPECT_EQ(fwValidateCert(plain.get(), kNotAfter + 1, listed), -1002);
    EXPECT_EQ(fwValidateCert(critical.get(), kNotBefore, listed), -997);
    EXPECT_EQ(fwValidateCert(critical.get(), kNotAfter + 1, defaults), -997);
    EXPECT_EQ(fwValidateCert(plain.get(), kNotBefore, defaults), 0);
}

TEST(CertValidate, MissingOrUndecodedCertificateIsBadInput)
{
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    fwCert undecoded(junk, sizeof junk);
    ASSERT_FALSE(undecoded.OK());
    ValidateParams params;
    EXPECT_EQ(fwValidateCert(nullptr, kNotBefore, params), -1000);
    // Its zero dates must not pass for a certificate valid in 1970.
    EXPECT_EQ(fwValidateCert(&undecoded, 0, params), -1000);
}

TEST(CertValidate, ChainExpirationIsTheEarliestDecodedNotAfter)
{
    const unsigned char junk[] = {0x30, 0x00};
    auto plain = cert_of(Dated::get().plain);
    fwCerts chain(4);
    EXPECT_EQ(fwGetChainExpiration(nullptr), -1);
    EXPECT_EQ(fwGetChainExpiration(&chain), -1);
    // An undecoded certificate reads notAfter 0: it must not count.
    chain.Set(0, new fwCert(junk, sizeof junk));
    EXPECT_EQ(fwGetChainExpiration(&chain), -1);
    fwSavePKobj(plain.get());
    chain.Set(2, plain.get());
    EXPECT_EQ(fwGetChainExpiration(&chain), kNotAfter);
    auto shorter = cert_of(ToolCerts().self_signed(test_key("rsa1024"), "/CN=one day"));
    long one_day = shorter->notAfter();
    chain.Set(3, shorter.release());
    EXPECT_EQ(fwGetChainExpiration(&chain), std::min(one_day, kNotAfter));
}

} // namespace
