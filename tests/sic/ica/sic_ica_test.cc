#include "sic/ica/sic_ica.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "cert/dn/fwdn.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/internal/hvdir_state.h"
#include "runtime/thread/mt_mutex.h"
#include "sic/settings/sic_settings.h"
#include "sic/sic_lines_test_support.h"
#include "sic/sic_registry_test_support.h"
#include "support/hex_bytes.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

class Ica : public SicRegistryTest {};

std::string text_of(const hvBinBuf &buf)
{
    return std::string(reinterpret_cast<const char *>(buf.Data()), buf.Len());
}

// Known answers computed outside the library by
// tests/sic/ica/scrambler_reference.py (the scrambler written again from its
// description) and the openssl tool, step by step:
//
// Row 1, the default code "417263" and name text "Quill Fen", a name of
// several RDNs that is already normal:
//   joined  "CN=gateway-one,OU=Log Export,O=tarnwick.example.n2k4mqQuill Fen"
//   SHA-1   d454a78b0decacc87bfd0c36ccd8b13029dd9f8a  (printf ... | openssl dgst -sha1)
//   mode 0, running sum s and the code's permutation P:
//     d4: s=d4 P[d4]=a6   54: s=28 P[28]=ad   a7: s=cf P[cf]=6e   8b: s=5a P[5a]=dd
//   scrambled a6ad6edda4bba55c...  password "A6AD6EDD"
// Row 2, the same defaults, a name that needs normalising (keywords in
// lower case, blanks around "=" and ","): its normal text is
//   "CN=forwarder,OU=relay,O=Tarn Vale"
//   SHA-1   5f048eac228ad6d618dc72d183da13f73f0c4cd2
//     5f: s=5f P[5f]=46   04: s=63 P[63]=c4   8e: s=f1 P[f1]=3a   ac: s=9d P[9d]=70
//   password "46C43A70"
// Row 3, the same name under the settings' code "902817" and text "Moss Lark":
//   SHA-1 of "CN=forwarder,OU=relay,O=Tarn ValeMoss Lark" f00fd4a55efb3a8d...
//   scrambled 7c8e73b02e2809b1...  password "7C8E73B0"
// With mode 1 in place of mode 0 the passwords would be others: the rows fail.
TEST_F(Ica, CertificatePasswordKnownAnswers)
{
    struct Case {
        const char *code; // null: the defaults
        const char *text;
        const char *name;
        const char *normal;
        const char *password;
    } cases[] = {
        {nullptr, nullptr, "CN=gateway-one,OU=Log Export,O=tarnwick.example.n2k4mq",
         "CN=gateway-one,OU=Log Export,O=tarnwick.example.n2k4mq", "A6AD6EDD"},
        {nullptr, nullptr, "cn = forwarder ,  ou=relay , o = Tarn Vale", "CN=forwarder,OU=relay,O=Tarn Vale",
         "46C43A70"},
        {"902817", "Moss Lark", "cn = forwarder ,  ou=relay , o = Tarn Vale",
         "CN=forwarder,OU=relay,O=Tarn Vale", "7C8E73B0"},
    };
    for (const Case &c : cases) {
        if (c.code) {
            ASSERT_EQ(SetSicIcaCode(c.code), 0);
            ASSERT_EQ(SetSicIcaNameText(c.text), 0);
        }
        EXPECT_STREQ(fwDN(c.name).GetStr(), c.normal);
        hvBinBuf out;
        ASSERT_EQ(get_my_fwca_password(fwString(c.name), out), 0) << c.name;
        EXPECT_EQ(text_of(out), std::string(c.password, 9)) << c.name;
        hvBinBuf again;
        ASSERT_EQ(get_my_fwca_password(fwString(c.name), again), 0);
        EXPECT_TRUE(again == out);
    }
}

TEST_F(Ica, CertificatePasswordWithDefaultsIsEightUpperHexDigits)
{
    hvBinBuf out;
    ASSERT_EQ(get_my_fwca_password(fwString("CN=host-b,O=vale"), out), 0);
    ASSERT_EQ(out.Len(), 9u);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(strchr("0123456789ABCDEF", out.Data()[i])) << i;
}

TEST_F(Ica, CertificatePasswordFailuresLeaveTheBufferAlone)
{
    struct Case {
        const char *name;
        const char *line;
    } cases[] = {
        {"", "get_my_fwca_password: error: name is empty"},
        {nullptr, "get_my_fwca_password: error: name is empty"},
        {"not a name at all", "get_my_fwca_password: error in name"},
    };
    for (const Case &c : cases) {
        hvBinBuf out(reinterpret_cast<const unsigned char *>("keep"), 4);
        Lines lines;
        EXPECT_EQ(get_my_fwca_password(c.name ? fwString(c.name) : fwString(), out), -1);
        EXPECT_EQ(text_of(out), "keep");
        EXPECT_TRUE(lines.has(c.line)) << (c.name ? c.name : "null");
    }
    // A malformed fixed value fails rather than quietly using another.
    ASSERT_EQ(SetSicIcaCode("12345x"), 0);
    hvBinBuf out(reinterpret_cast<const unsigned char *>("keep"), 4);
    Lines lines;
    EXPECT_EQ(get_my_fwca_password(fwString("CN=a,O=b"), out), -1);
    EXPECT_EQ(text_of(out), "keep");
    for (const std::string &line : lines.all())
        EXPECT_EQ(line.find("12345x"), std::string::npos) << line;
}

// The first 6 hex digits of the MD5 of text, by the openssl tool.
std::string md5_6(const std::string &text)
{
    TempDir dir;
    return command_output("openssl dgst -md5 -r " + dir.write("input", text)).substr(0, 6);
}

TEST_F(Ica, RevocationListFileNames)
{
    struct Case {
        const char *dir;
        const char *dn;
        const char *before_hash; // null: the name is refused
    } cases[] = {
        {"/var/ica", "CN=ca,OU=Key Unit.2,O=Tarn Vale", "/var/ica/ICA_Key_Unit_2_Tarn_Vale_"},
        {"/var/ica", "CN=ca", "/var/ica/ICA_"},
        {"/var/ica", "CN=ca,O=../../etc", "/var/ica/ICA_______etc_"},
        {"./conf", "CN=ca,O=vale", "./conf/ICA_vale_"},
        {".", "CN=ca,O=vale", ".//ICA_vale_"},
        {"conf", "CN=ca,O=vale", nullptr},
    };
    for (const Case &c : cases) {
        fwDN dn(c.dn);
        char *name = fwca_create_crl_file_name(c.dir, &dn);
        if (!c.before_hash) {
            EXPECT_EQ(name, nullptr) << c.dir;
            continue;
        }
        ASSERT_NE(name, nullptr) << c.dir << " " << c.dn;
        EXPECT_EQ(std::string(name), c.before_hash + md5_6(dn.GetStr()) + ".crl");
        free(name);
    }
    fwDN invalid;
    EXPECT_EQ(fwca_create_crl_file_name("/var/ica", &invalid), nullptr);
    EXPECT_EQ(fwca_create_crl_file_name(nullptr, &invalid), nullptr);
}

TEST_F(Ica, TheManagementCopyIsInConf)
{
    hvdir__reset();
    setenv("FWDIR", "/opt/product", 1);
    ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
    fwString path;
    EXPECT_EQ(fwca_get_crl_filename(path), 0);
    EXPECT_STREQ(path.getstr(), "/opt/product/conf/ICA.crl");
    unsetenv("FWDIR");
    hvdir__reset();
}

hvBinBuf text_buf(const char *text)
{
    return hvBinBuf(reinterpret_cast<const unsigned char *>(text), static_cast<uint32_t>(strlen(text) + 1));
}

TEST_F(Ica, OneTimePasswordsComeBackFromTheirObscuredForm)
{
    for (const char *otp : {"abc123", "", "a much longer one-time password with blanks"}) {
        hvBinBuf buf = text_buf(otp);
        ASSERT_EQ(ObscureOTP(buf), 0) << otp;
        std::string hex(reinterpret_cast<const char *>(buf.Data()));
        EXPECT_EQ(buf.Len(), 2 * strlen(otp) + 1);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        if (*otp) {
            EXPECT_NE(hex, ::hex(reinterpret_cast<const unsigned char *>(otp), strlen(otp)));
        }
        ASSERT_EQ(UnObscureOTP(buf), 0) << otp;
        EXPECT_EQ(text_of(buf), std::string(otp, strlen(otp) + 1));
    }
}

// Known answers by tests/sic/ica/scrambler_reference.py: the text's bytes
// scrambled with mode 0 and written as lower-case hex. "otp-7Kq2" under the
// default code "417263", step by step (running sum s, the code's P):
//   6f: s=6f P=27  74: s=e3 P=c3  70: s=53 P=bb  2d: s=80 P=15
//   37: s=b7 P=1c  4b: s=02 P=96  71: s=73 P=9f  32: s=a5 P=ac
// "Birch 11" under the settings' code "902817": 80ebec8ba602630e.
TEST_F(Ica, ObscuredOneTimePasswordKnownAnswers)
{
    struct Case {
        const char *code; // null: the default
        const char *otp;
        const char *obscured;
    } cases[] = {
        {nullptr, "otp-7Kq2", "27c3bb151c969fac"},
        {"902817", "Birch 11", "80ebec8ba602630e"},
    };
    for (const Case &c : cases) {
        if (c.code) {
            ASSERT_EQ(SetSicIcaCode(c.code), 0);
        }
        hvBinBuf buf = text_buf(c.otp);
        ASSERT_EQ(ObscureOTP(buf), 0) << c.otp;
        EXPECT_EQ(text_of(buf), std::string(c.obscured, strlen(c.obscured) + 1)) << c.otp;
        hvBinBuf back = text_buf(c.obscured);
        ASSERT_EQ(UnObscureOTP(back), 0) << c.otp;
        EXPECT_EQ(text_of(back), std::string(c.otp, strlen(c.otp) + 1)) << c.otp;
    }
}

TEST_F(Ica, ObscuredFormsThatAreNotHexOfWholeBytesAreRefused)
{
    // Odd length, not hex, a NUL inside the text.
    for (const std::string &bad : {std::string("abc", 4), std::string("zz", 3), std::string("ab\0cd", 6)}) {
        hvBinBuf buf(bad.data(), static_cast<uint32_t>(bad.size()));
        const std::string before = text_of(buf);
        EXPECT_EQ(UnObscureOTP(buf), -1) << bad.c_str();
        EXPECT_EQ(text_of(buf), before);
    }
    hvBinBuf no_nul(reinterpret_cast<const unsigned char *>("abcd"), 4);
    EXPECT_EQ(UnObscureOTP(no_nul), -1);
    EXPECT_EQ(ObscureOTP(no_nul), -1);
    Lines lines;
    hvBinBuf odd = text_buf("abc");
    UnObscureOTP(odd);
    EXPECT_TRUE(lines.has("hex_to_bin: improper len. strlen(hexstr)=3 while len*2=2"));
}

TEST_F(Ica, OneWayFormIsFifteenCharactersOfTheAlphabet)
{
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
    ASSERT_EQ(SetSicIcaOtpAlphabet(alphabet.c_str()), 0);
    ASSERT_EQ(SetSicIcaOtpText("fixed-text-16-ch"), 0);
    const std::string one = gen_obscure_otp("otp-1");
    EXPECT_EQ(one.size(), 15u);
    EXPECT_EQ(one.find_first_not_of(alphabet), std::string::npos);
    EXPECT_EQ(gen_obscure_otp("otp-1"), one);
    EXPECT_NE(gen_obscure_otp("otp-2"), one);

    // Each character is the low 6 bits of one byte of the MD5 of the
    // password between the two texts, by the openssl tool.
    TempDir dir;
    Bytes md5 = unhex(
        command_output("openssl dgst -md5 -r " + dir.write("input", "fixed-text-16-chotp-1fixed-text-16-ch"))
            .substr(0, 32));
    std::string expected;
    for (int i = 0; i < 15; ++i)
        expected += alphabet[md5[i] & 0x3f];
    EXPECT_EQ(one, expected);
    EXPECT_EQ(gen_obscure_otp(nullptr), nullptr);
}

TEST(IcaHex, BinToHex)
{
    const unsigned char bytes[] = {0x00, 0x9f, 0xa0, 0xff};
    char hex[9];
    EXPECT_EQ(bin_to_hex(bytes, hex, 4), 0);
    EXPECT_STREQ(hex, "009fa0ff");
    Lines lines;
    EXPECT_EQ(bin_to_hex(bytes, hex, -1), -1);
    EXPECT_EQ(bin_to_hex(bytes, nullptr, 1), -1);
    EXPECT_EQ(bin_to_hex(nullptr, hex, 1), -1);
    EXPECT_TRUE(lines.has("bin_to_hex: len=-1"));
}

TEST(IcaLock, OneLockForAllThreads)
{
    std::vector<MtMutex *> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CRL_mutex::Get(); });
    for (std::thread &t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (MtMutex *m : seen)
        EXPECT_EQ(m, seen[0]);
    EXPECT_STREQ(seen[0]->name, "fwca_crl_mutex");
}

} // namespace
