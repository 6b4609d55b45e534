// The own SIC name and certificate from key holders, SIC certificate files
// made by the openssl tool and the settings.
#include "auth/sslca/sslca_sicname.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_test_support.h"
#include "base/util/fwString.h"
#include "sic/settings/sic_settings.h"
#include "sic/sic_lines_test_support.h"
#include "sic/sic_registry_test_support.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"

namespace {

// Deleter that passes a SIC name to free_sic_name when its NamePtr goes out of scope.
struct NameFree {
    void operator()(char *name) const { free_sic_name(name); }
};
using NamePtr = std::unique_ptr<char, NameFree>;

std::string text_of(char *name)
{
    // Taking ownership here frees every returned name, even when the expectation fails. The result
    // string is built before owned is destroyed, so the text is copied out first.
    NamePtr owned(name);
    // A null result becomes "<null>", so a failure compares as readable text in EXPECT_EQ.
    return owned ? owned.get() : "<null>";
}

TEST(SslcaSicName, ComesFromTheFilesOwnCertificate)
{
    const SicFiles &files = SicFiles::get();
    const std::string password = SicFiles::password_for(files.sic_name);
    // The cases below all pass this real file length, including "no file" with a null buffer, so
    // only the pointer or the password can make them fail.
    const int len = static_cast<int>(files.p12.size());
    EXPECT_EQ(text_of(get_sic_name_from_pkcs12buf_C(files.p12.data(), len, password.c_str())),
              files.sic_name);

    const struct {
        const char *what;
        const unsigned char *p12;
        const char *password;
        const char *line;
    } cases[] = {
        {"no file", nullptr, password.c_str(), "get_sic_name_from_pkcs12buf: didn't receive all parameters"},
        {"empty password", files.p12.data(), "",
         "get_sic_name_from_pkcs12buf: didn't receive all parameters"},
        {"wrong password", files.p12.data(), "0BADF00D",
         "get_sic_name_from_pkcs12buf: Failed to convert pkcs#12 buffer to keyholder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Lines for each case keeps one case's logged line from satisfying the next case's
        // check.
        Lines lines;
        EXPECT_EQ(text_of(get_sic_name_from_pkcs12buf_C(c.p12, len, c.password)), "<null>");
        EXPECT_TRUE(lines.has(c.line));
    }

    Lines lines;
    // A null holder and a holder with no certified key both give null, each with its own logged
    // line.
    EXPECT_EQ(get_sic_name_from_keyholder(nullptr), nullptr);
    EXPECT_TRUE(lines.has("get_sic_name_from_keyholder: keyholder is NULL."));
    std::unique_ptr<fwKeyHolder, void (*)(fwPKobj *)> empty(fwKeyHolder_New(), fwFreePKobj);
    EXPECT_EQ(get_sic_name_from_keyholder(empty.get()), nullptr);
    EXPECT_TRUE(lines.has("get_sic_name_from_keyholder: No certifiedkey in keyholder."));
}

// A file of the CA under a password of its own is written back under the
// password its SIC name and the suffix give, which the tool then opens.
TEST(SslcaSicName, PreparedFileOpensUnderTheNamesPassword)
{
    // get() returns a const reference, and export_p12 is not const, so the cast is needed to call
    // it.
    SicFiles &files = const_cast<SicFiles &>(SicFiles::get());
    const Bytes original = files.export_p12("initial-one");
    hvBinBuf buf(original.data(), static_cast<uint32_t>(original.size()));
    char *name = nullptr;
    Lines lines;
    // The suffix "_b" given here must match the one given to password_for and sslcaInitCP below,
    // since the new password is derived from the name and the suffix.
    ASSERT_EQ(prepare_p12_for_sic_with_pass("initial-one", &buf, &name, "_b"), 0);
    EXPECT_EQ(text_of(name), files.sic_name);
    // The old password must not appear in any logged line.
    EXPECT_FALSE(lines.has("initial-one"));

    const std::string password = SicFiles::password_for(files.sic_name, "_b");
    const std::string path =
        write_file(files.tool.dir(), "prepared.p12", Bytes(buf.Data(), buf.Data() + buf.Len()));
    // openssl can only list the certificate if the buffer was re-encrypted under the derived
    // password. "2>&1" puts openssl's error text into the failure message.
    const std::string shown =
        command_output("openssl pkcs12 -nokeys -clcerts -in " + path + " -passin pass:" + password + " 2>&1");
    EXPECT_NE(shown.find("subject=CN"), std::string::npos) << shown;
    EXPECT_NE(shown.find("gw-one.example.test"), std::string::npos) << shown;

    std::unique_ptr<SSLcaDef, void (*)(SSLcaDef *)> defs(
        sslcaInitCP("_b", files.sic_name.c_str(), 1, buf.Data(), static_cast<int>(buf.Len()), nullptr, 0),
        sic_sslca_Free);
    EXPECT_NE(defs, nullptr);

    // A file that does not open is left as it was.
    hvBinBuf again(original.data(), static_cast<uint32_t>(original.size()));
    char *untouched = nullptr;
    // With a password that does not open the file, the call returns -1, leaves the name null and
    // keeps the buffer byte for byte.
    EXPECT_EQ(prepare_p12_for_sic("wrong", &again, &untouched), -1);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_TRUE(again == hvBinBuf(original.data(), static_cast<uint32_t>(original.size())));
    EXPECT_TRUE(lines.has("prepare_p12_for_sic_with_pass: cannot get my SIC name from p12 file"));
}

using SslcaOwnCert = SicRegistryTest;

TEST_F(SslcaOwnCert, HashAndExpiryOfTheOwnCertificate)
{
    const SicFiles &files = SicFiles::get();
    unsigned char hash[20];
    Lines lines;
    // Before a SIC name is set, no password can be found, so hashing fails.
    EXPECT_EQ(get_my_cert_hash(hash, files.p12.data(), static_cast<int>(files.p12.size())), -1);
    EXPECT_TRUE(lines.has("get_my_cert_hash:failed to get password"));

    // Once set, the name read back from the settings must equal the file's own SIC name.
    ASSERT_EQ(SetSICName("cn=gw-one.example.test"), 0);
    fwString name;
    ASSERT_EQ(get_my_sic_name_from_reg(name), 0);
    EXPECT_EQ(std::string(name.getstr()), files.sic_name);
    ASSERT_EQ(get_my_cert_hash(hash, files.p12.data(), static_cast<int>(files.p12.size())), 0);
    std::string tool = command_output("openssl x509 -noout -fingerprint -sha1 -in " + files.gw_pem);
    std::string expected;
    // The part after '=' is something like "AB:0F:…". Keeping only hex digits, lowercased, turns
    // that into "ab0f…", the form hex() gives for the 20-byte hash.
    for (char ch : tool.substr(tool.find('=') + 1))
        if (isxdigit(static_cast<unsigned char>(ch)))
            expected += static_cast<char>(tolower(ch));
    EXPECT_EQ(hex(hash, sizeof hash), expected);
    // A null output buffer is refused even with a nonzero length.
    EXPECT_EQ(get_my_cert_hash(nullptr, files.p12.data(), 1), -1);

    std::unique_ptr<SSLcaDef, void (*)(SSLcaDef *)> defs(
        sslcaInitC(files.sic_name.c_str(), 1, files.p12.data(), static_cast<int>(files.p12.size()), nullptr,
                   0),
        sic_sslca_Free);
    ASSERT_NE(defs, nullptr);
    // The holder is borrowed from defs and is used only while defs lives.
    fwKeyHolder *holder = SSLcaDef_GetKeyHolder(defs.get());
    time_t expiry = 0;
    ASSERT_EQ(get_my_cert_expiry(holder, files.sic_name.c_str(), &expiry), 0);
    EXPECT_EQ(expiry, 2082758399) << "2035-12-31 23:59:59 UTC";
    const struct {
        const char *name;
        const char *line;
    } cases[] = {{nullptr, "get_my_cert_expiry: no sic_name "},
                 {"CN=gw-two.example.test", "get_my_cert_expiry: failed to find cert in keyholder"}};
    for (const auto &c : cases) {
        EXPECT_EQ(get_my_cert_expiry(holder, c.name, &expiry), -1);
        EXPECT_TRUE(lines.has(c.line)) << c.line;
    }
}

} // namespace
