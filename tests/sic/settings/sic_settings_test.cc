/*
 * Tests the SIC settings accessors against a scratch registry. Each text and number setting is
 * written per machine and per context, then read back through its getters and, for text settings,
 * straight from the registry keys. Further tests cover values stored with the wrong type, text too
 * long for the buffer, a cached key outliving its registry, and a forked process reading what the
 * parent wrote. SicRegistryTest drops the cached key and starts a new registry around every test,
 * so each test begins with no values set.
 */
#include "sic/settings/sic_settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "sic/sic_registry_test_support.h"

namespace {

using SettingsTest = SicRegistryTest;

// Reads a value straight from a machine key of the registry.
std::string raw_text(const char *path, const char *name)
{
    registry_entry *key = nullptr;
    if (HvxRegOpenKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), path, &key) != 0)
        return "<no key>";
    char buf[256] = "";
    int type = 0;
    int length = sizeof buf;
    // length starts as the buffer's size. The read text is returned only when the query succeeds
    // and the stored type is text; otherwise a marker the expectations never match.
    int rc = HvxRegQueryValueEx(key, name, nullptr, &type, buf, &length);
    HvxRegCloseKey(key);
    return rc == 0 && type == HVXREG_SZ ? buf : "<no text>";
}

// One text setting: its value name under the SIC key and its four accessors, so every entry runs
// the same checks. Getters take a buffer and its size, and the _ctx forms add a context number.
struct TextSetting {
    const char *value_name;
    char *(*get)(char *, int);
    char *(*get_ctx)(char *, int, int);
    int (*set)(const char *);
    int (*set_ctx)(const char *, int);
};

const TextSetting text_settings[] = {
    {"CertPath", GetCertPath, GetCertPath_ctx, SetCertPath, SetCertPath_ctx},
    {"OTP", GetOTP, GetOTP_ctx, SetOTP, SetOTP_ctx},
    {"MySICname", GetSICName, GetSICName_ctx, SetSICName, SetSICName_ctx},
    {"ICAip", GetCAIP, GetCAIP_ctx, SetCAIP, SetCAIP_ctx},
    {"ICAdn", GetCADN, GetCADN_ctx, SetCADN, SetCADN_ctx},
};

TEST_F(SettingsTest, TextSettingsPerMachineAndPerContext)
{
    for (const TextSetting &s : text_settings) {
        SCOPED_TRACE(s.value_name);
        char buf[64];
        // With nothing set yet, the getter reports a missing value as nullptr.
        EXPECT_EQ(s.get(buf, sizeof buf), nullptr);
        ASSERT_EQ(s.set("machine"), 0);
        ASSERT_EQ(s.set_ctx("seven", 7), 0);
        EXPECT_STREQ(s.get(buf, sizeof buf), "machine");
        EXPECT_STREQ(s.get_ctx(buf, sizeof buf, 7), "seven");
        // Context 0 reads the machine value, but context 8, never set, is missing rather than
        // falling back to it.
        EXPECT_STREQ(s.get_ctx(buf, sizeof buf, 0), "machine");
        EXPECT_EQ(s.get_ctx(buf, sizeof buf, 8), nullptr);
        // The context number is padded to five digits in the key name, so context 7 lives under
        // CTX00007; the machine value sits directly under the SIC key.
        EXPECT_EQ(raw_text("SOFTWARE\\Halvorn\\CTX\\CTX00007\\SIC", s.value_name), "seven");
        EXPECT_EQ(raw_text("SOFTWARE\\Halvorn\\SIC", s.value_name), "machine");
        // A null value is refused with -1, and a null buffer or a zero size yields nullptr.
        EXPECT_EQ(s.set(nullptr), -1);
        EXPECT_EQ(s.get(nullptr, 64), nullptr);
        EXPECT_EQ(s.get(buf, 0), nullptr);
    }
    // A number wider than five digits is not cut: 123456 gives CTX123456.
    ASSERT_EQ(SetSICName_ctx("wide", 123456), 0);
    EXPECT_EQ(raw_text("SOFTWARE\\Halvorn\\CTX\\CTX123456\\SIC", "MySICname"), "wide");

    char buf[16];
    ASSERT_EQ(SetSicServerTimeout("35"), 0);
    EXPECT_STREQ(GetSicServerTimeout(buf, sizeof buf), "35");
}

TEST_F(SettingsTest, NumberSettingsAndWrongTypes)
{
    struct {
        const char *value_name;
        int (*get)();
        int (*get_ctx)(int);
        int (*set)(int);
        int (*set_ctx)(int, int);
    } cases[] = {
        {"HasCertificate", HasCertificate, HasCertificate_ctx, SetCertificate, SetCertificate_ctx},
        {"ICAState", GetCAState, GetCAState_ctx, SetCAState, SetCAState_ctx},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value_name);
        // A number setting reads -1 while unset, and context 0 again falls back to the machine
        // value.
        EXPECT_EQ(c.get(), -1);
        ASSERT_EQ(c.set(1), 0);
        ASSERT_EQ(c.set_ctx(42, 7), 0);
        EXPECT_EQ(c.get(), 1);
        EXPECT_EQ(c.get_ctx(7), 42);
        EXPECT_EQ(c.get_ctx(0), 1);
    }

    // A number stored as text reads as missing, and text stored as a
    // number reads as none with the buffer untouched.
    registry_entry *key = nullptr;
    ASSERT_EQ(HvxRegCreateKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), "SOFTWARE\\Halvorn\\SIC", &key), 0);
    // The size 2 counts the text's NUL.
    ASSERT_EQ(HvxRegSetValueEx(key, "HasCertificate", 0, HVXREG_SZ, "1", 2), 0);
    int32_t number = 5;
    ASSERT_EQ(HvxRegSetValueEx(key, "CertPath", 0, HVXREG_DWORD, &number, sizeof number), 0);
    HvxRegCloseKey(key);
    EXPECT_EQ(HasCertificate(), -1);
    char buf[16] = "untouched";
    EXPECT_EQ(GetCertPath(buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "untouched");
}

TEST_F(SettingsTest, TextMustFitWhole)
{
    // 300 characters need 301 bytes with the NUL. The 300-byte buffer is refused and left all 'x',
    // not filled with a cut-off prefix, while 301 bytes fit exactly.
    const std::string path(300, 'p');
    ASSERT_EQ(SetCertPath(path.c_str()), 0);
    char small[300];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(GetCertPath(small, sizeof small), nullptr);
    EXPECT_EQ(std::string(small, sizeof small), std::string(sizeof small, 'x'));
    char exact[301];
    EXPECT_STREQ(GetCertPath(exact, sizeof exact), path.c_str());
}

TEST_F(SettingsTest, CachedMachineKeyIsOpenedAgainAfterReset)
{
    ASSERT_EQ(SetOTP("first registry"), 0);
    // Another registry takes the place of the first one; the cached key
    // still reads the registry it was opened in until it is forgotten.
    TempDir other;
    // The loaded registry is forgotten and HVREGDIR points at the new directory, where a fresh
    // registry file is made.
    HvxResetGlobalEntries();
    setenv("HVREGDIR", other.path().c_str(), 1);
    ASSERT_EQ(HvxRegCreateFile(), 0);
    char buf[32];
    EXPECT_STREQ(GetOTP(buf, sizeof buf), "first registry");
    // Once reset, the key is opened again in the new registry, where OTP was never set. Further
    // resets with nothing cached still return 0.
    EXPECT_EQ(reset_reg_sic_cache(), 0);
    EXPECT_EQ(GetOTP(buf, sizeof buf), nullptr);
    EXPECT_EQ(reset_reg_sic_cache(), 0);
    EXPECT_EQ(reset_reg_sic_cache(), 0);
}

TEST_F(SettingsTest, AnotherProcessReadsWhatWasWritten)
{
    ASSERT_EQ(SetSICName("cn=fw1,o=example"), 0);
    ASSERT_EQ(SetCAState_ctx(3, 7), 0);
    // Pending output is flushed before the fork so the child cannot write it a second time.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A new process: no cached key, no loaded registry file.
        reset_reg_sic_cache();
        HvxResetGlobalEntries();
        char buf[64];
        bool ok =
            GetSICName(buf, sizeof buf) && strcmp(buf, "cn=fw1,o=example") == 0 && GetCAState_ctx(7) == 3;
        // _exit skips the test framework's exit handlers in the child; only the status carries the
        // result to the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child must end normally rather than by a signal, and with status 0.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
