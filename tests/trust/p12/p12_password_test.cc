// The password form every key derivation uses, and the policy for new
// passwords.
#include <gtest/gtest.h>

#include "support/hex_bytes.h"
#include "trust/p12/fwPKCS12.h"

// Each byte becomes two: a zero, then the byte itself. Two zero bytes end the form, so "abcd"
// gives 10 bytes and an empty password gives only the terminator.
TEST(P12Password, FormPutsZeroBeforeEachByteAndEndsWithAZeroPair)
{
    struct Case {
        const char *password;
        const char *form;
    };
    const Case cases[] = {
        {"abcd", "00610062006300640000"},
        {"", "0000"},
        // Bytes from 0x80 stay bytes: no reading as UTF-8.
        {"p\xc3\xa4ss", "0070"
                        "00c3"
                        "00a4"
                        "0073"
                        "0073"
                        "0000"},
        {"\xff", "00ff0000"},
    };
    for (const Case &c : cases) {
        hvBinBuf form;
        ASSERT_EQ(fwPKCS12_pass2bmp(c.password, form), 0) << c.password;
        EXPECT_EQ(hex(form.Data(), form.Len()), c.form) << c.password;
    }
    hvBinBuf form;
    // A null password is an error, unlike the empty one.
    EXPECT_EQ(fwPKCS12_pass2bmp(nullptr, form), -1);
}

// The policy counts distinct byte values, not length. "aaaaaaaaaaaaabbbbbbbbccccc" has 26 bytes
// but only three values and fails. "aAbB" passes because case makes values differ, and bytes from
// 0x80 count as values too.
TEST(P12Password, PolicyWantsFourBytesOfFourDifferentValues)
{
    const char *invalid = "Password given is invalid.\nPassword must contain at least 4 different characters";
    struct Case {
        const char *password;
        int rc;
        const char *text;
    };
    const Case cases[] = {
        {nullptr, -1, "No password supplied"},
        {"", -1, "No password supplied"},
        {"abc", -1, invalid},
        {"abab", -1, invalid},
        {"aaaaaaaaaaaaabbbbbbbbccccc", -1, invalid},
        {"abcd", 0, "Valid password supplied"},
        {"aAbB", 0, "Valid password supplied"},
        {"aaaabbbbccccd", 0, "Valid password supplied"},
        {"\x80\x81\x82\x83", 0, "Valid password supplied"},
    };
    for (const Case &c : cases) {
        // The text starts non-empty, so each case shows that the message is overwritten, including
        // on success.
        fwString text("left over");
        EXPECT_EQ(Check_PKCS12_password(c.password, text), c.rc) << (c.password ? c.password : "(null)");
        EXPECT_STREQ(text.getstr(), c.text) << (c.password ? c.password : "(null)");
    }
}
