// The flat DN helpers, lists of DNs, the self-test and the registry choice
// of string type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cert/asn1/fwasn_oids.h"
#include "cert/cert_test_support.h"
#include "cert/dn/dn_flat.h"
#include "cert/dn/dn_text.h"
#include "cert/dn/fwdn_list.h"
#include "cert/dn/internal/dn_internal.h"
#include "runtime/os/os_hvdir.h"
#include "runtime/registry/hvxreg.h"
#include "support/temp_dir.h"

namespace {

TEST(DnFlat, TextHelpers)
{
    char out[64];
    // On failure result holds a debug text to look for, or null when no text is checked.
    struct Case {
        int rc;
        const char *result; // out on success, else the line written
    };
    // On success the text in out must match; on failure the captured debug lines must contain the
    // expected text.
    auto check = [&](const char *what, int rc, const Case &c, const std::string &lines) {
        EXPECT_EQ(rc, c.rc) << what;
        if (c.rc == 0) {
            EXPECT_STREQ(out, c.result) << what;
        } else if (c.result) {
            EXPECT_NE(lines.find(c.result), std::string::npos) << what << ": " << lines;
        }
    };
    int rc = 0;
    // The new RDN is put in front, and the result is written out again without the blanks around
    // the comma.
    std::string lines = debug_lines([&] { rc = fwDN_add_CN("O=b , C=c", "CN=x", out, sizeof out); });
    check("add", rc, {0, "CN=x,O=b,C=c"}, lines);
    lines = debug_lines([&] { rc = fwDN_add_CN("", "CN=x", out, sizeof out); });
    check("add to nothing", rc, {-1, "fwDN_add_CN: dn is illegal"}, lines);
    lines = debug_lines([&] { rc = fwDN_add_CN("O=b", "CN", out, sizeof out); });
    check("add a bad rdn", rc, {-1, "fwDN_add_CN: new dn is illegal"}, lines);
    // "CN=x,O=b" needs 9 bytes with its terminator, so a size of 8 is too short.
    lines = debug_lines([&] { rc = fwDN_add_CN("O=b", "CN=x", out, 8); });
    check("add too long", rc, {-1, "fwDN_add_CN: new_dn len is too short"}, lines);
    lines = debug_lines([&] { rc = fwDN_remove_CN("CN=a,O=b", out, sizeof out); });
    check("remove", rc, {0, "O=b"}, lines);
    // Only a CN at the front is removed; a name whose CN is at the root side comes back unchanged
    // with 0.
    lines = debug_lines([&] { rc = fwDN_remove_CN("O=b,CN=a", out, sizeof out); });
    check("remove from the root side", rc, {0, "O=b,CN=a"}, lines);
    // Removing the only RDN would leave no name, which is an error.
    lines = debug_lines([&] { rc = fwDN_remove_CN("CN=a", out, sizeof out); });
    check("remove all", rc, {-1, "fwDN_remove_CN: no dn after remove cn"}, lines);
    lines = debug_lines([&] { rc = fwDN_remove_CN("CN", out, sizeof out); });
    check("remove from no dn", rc, {-1, "fwDN_remove_CN: dn_s is not dn"}, lines);
    // "O=bbb" needs 6 bytes with its terminator, so 3 is too short.
    lines = debug_lines([&] { rc = fwDN_remove_CN("CN=a,O=bbb", out, 3); });
    check("remove too long", rc, {-1, "fwDN_remove_CN: new_dn  len is too short"}, lines);
    // A null name and a zero-size output are refused as well.
    EXPECT_EQ(fwDN_add_CN(nullptr, "CN=x", out, sizeof out), -1);
    EXPECT_EQ(fwDN_remove_CN("CN=a,O=b", out, 0), -1);

    // These return the bare value without its keyword, and -1 when the name has no such attribute.
    EXPECT_EQ(fwDN_CN_from_string("CN=a,OU=b", out, sizeof out), 0);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(fwDN_OU_from_string("CN=a,OU=b", out, sizeof out), 0);
    EXPECT_STREQ(out, "b");
    EXPECT_EQ(fwDN_OU_from_string("CN=a", out, sizeof out), -1);

    EXPECT_EQ(fwDN_IsLegalDN("CN=a"), 1);
    EXPECT_EQ(fwDN_IsLegalDN(""), 0);
    EXPECT_EQ(fwDN_IsLegalDN("CN"), 0);
    // The comparison ignores case and blanks around commas; text that is not a legal name, or a
    // null pointer, compares unequal.
    EXPECT_EQ(fwDN_cmp_strings("CN=A, O=b", "cn=a,o=B"), 1);
    EXPECT_EQ(fwDN_cmp_strings("CN=A", "CN"), 0);
    EXPECT_EQ(fwDN_cmp_strings(nullptr, "CN=a"), 0);
    // The result is 1 when the second name is the root-side tail of the first, and -1 for a null
    // suffix.
    EXPECT_EQ(fwDN_contains_suffix("CN=a,O=b,C=c", "O=b,C=c"), 1);
    EXPECT_EQ(fwDN_contains_suffix("CN=a,O=b,C=c", "CN=a,O=b"), 0);
    EXPECT_EQ(fwDN_contains_suffix("CN=a", nullptr), -1);

    Bytes der = unhex("300c310a30080603550403130161");
    // The decoded name comes back on the heap and is released with fwDN_Free.
    fwDN *dn = fwDN_DER_Decode(der.data(), static_cast<int>(der.size()));
    ASSERT_NE(dn, nullptr);
    EXPECT_STREQ(fwDN_GetStr(dn), "CN=a");
    fwDN_Free(dn);
    // Five bytes cut the name short, so decoding fails with a debug line, and a zero length fails
    // as well; fwDN_GetStr and fwDN_Free both accept null.
    lines = debug_lines([&] { EXPECT_EQ(fwDN_DER_Decode(der.data(), 5), nullptr); });
    EXPECT_NE(lines.find("fwDN_DER_Decode: error decoding DN"), std::string::npos);
    EXPECT_EQ(fwDN_DER_Decode(der.data(), 0), nullptr);
    EXPECT_EQ(fwDN_GetStr(nullptr), nullptr);
    fwDN_Free(nullptr);
}

TEST(DnList, AddEncodeDecodeAndPrint)
{
    fwDNList list;
    fwDN a("CN=a,O=x"), b("CN=b");
    // Add returns the count after the call; a null pointer is not stored, so the count stays at 1.
    EXPECT_EQ(list.Add(&a), 1);
    EXPECT_EQ(list.Add(nullptr), 1);
    EXPECT_EQ(list.Add(&b), 2);
    // Indexes outside the range 0 to Count()-1 give null.
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_STREQ(list.Get(1)->GetStr(), "CN=b");

    // The outer SEQUENCE has 0x28 = 40 bytes of content: the first name's 26 bytes (0x18 plus a
    // two-byte header) and the second name's 14 bytes (0x0c plus two).
    const std::string expected = "3028"
                                 "3018310a3008060355040a130178310a30080603550403130161"
                                 "300c310a30080603550403130162";
    unsigned char buf[128];
    // DerEncode returns the encoded length, or -1 when the buffer is too small.
    int len = list.DerEncode(buf, sizeof buf);
    ASSERT_GT(len, 0);
    EXPECT_EQ(hex(buf, static_cast<size_t>(len)), expected);
    EXPECT_EQ(list.DerEncode(buf, 10), -1);

    fwDNList back;
    EXPECT_EQ(back.DerDecode(buf, len), 0);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_STREQ(back.Get(0)->GetStr(), "CN=a,O=x");
    // A decode that is one byte short fails, and the list keeps what it held; Set(nullptr) then
    // empties it.
    EXPECT_EQ(back.DerDecode(buf, len - 1), -1);
    EXPECT_EQ(back.Count(), 2) << "a failed decode leaves the list";
    back.Set(nullptr);
    EXPECT_EQ(back.Count(), 0);

    testing::internal::CaptureStdout();
    // A null stream prints to stdout: the title line, then each name, all indented by a tab; the
    // empty list printed with 0 adds nothing.
    list.Fprint(nullptr, "Names", 1);
    back.Fprint(nullptr, "Empty", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tNames:\n\tCN=a,O=x\n\tCN=b\n");
}

TEST(DnSelfTest, PrintsParsesAndCompares)
{
    const char *args[] = {"testdn", "CN=a, O=b", "cn=A,o=B"};
    testing::internal::CaptureStdout();
    // testdn_cmain prints, parses, dumps and converts back each text given, then compares the
    // first two.
    EXPECT_EQ(testdn_cmain(3, const_cast<char **>(args)), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Testing CN=a, O=b\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SEQUENCE/SET OF {"), std::string::npos) << out;
    EXPECT_NE(out.find("Converting back to string: CN=a,O=b\n"), std::string::npos) << out;
    // When converted back, the lower-case keywords come out in upper case while the case of the
    // values is kept.
    EXPECT_NE(out.find("Converting back to string: CN=A,O=B\n\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Strings equal\n"), std::string::npos) << out;

    const char *bad[] = {"testdn", "CN"};
    testing::internal::CaptureStdout();
    // Text that does not parse prints "Error parsing" and nothing more for that name.
    testdn_cmain(2, const_cast<char **>(bad));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Testing CN\nError parsing\n\n");
}

// The registry says which string type holds text that is not printable.
class DnRegistryChoice : public ::testing::Test {
protected:
    // The choice is read once and kept, so the cached value is cleared and a fresh registry is
    // made in the temp directory before each test.
    void SetUp() override
    {
        HvxResetGlobalEntries();
        setenv("HVREGDIR", dir_.path().c_str(), 1);
        set_hv_temp_dir(dir_.path().c_str());
        fwdn__reset_ds_choice();
        ASSERT_EQ(HvxRegCreateFile(), 0);
    }
    void TearDown() override
    {
        // Clearing again keeps a choice or registry path made here from reaching later tests.
        HvxResetGlobalEntries();
        unsetenv("HVREGDIR");
        fwdn__reset_ds_choice();
    }
    // The value is stored as a DWORD under the key that the choice is read from.
    void store(int value)
    {
        registry_entry *key = nullptr;
        ASSERT_EQ(HvxRegCreateKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), "SOFTWARE\\Halvorn\\Torvane", &key),
                  0);
        ASSERT_EQ(HvxRegSetValueEx(key, "bc_DirectoryString_choiceID", 0, HVXREG_DWORD, &value, sizeof value),
                  0);
        HvxRegCloseKey(key);
    }
    // The tag of the value of an accented CN.
    std::string accented_tag()
    {
        // The é is given as its two UTF-8 bytes.
        fwDN dn("CN=caf\xc3\xa9");
        const unsigned char *der = nullptr;
        int len = 0;
        EXPECT_EQ(dn.DerEncode(&der, &len), 0);
        // For a one-RDN name with short lengths, the SEQUENCE, SET and inner SEQUENCE headers (2
        // bytes each) and the 5-byte type come first, so the value's tag is at offset 2+2+2+5 =
        // 11.
        return len > 13 ? hex(der + 11, 1) : "";
    }

    TempDir dir_;
};

TEST_F(DnRegistryChoice, OneChoosesTeletex)
{
    store(1);
    EXPECT_EQ(accented_tag(), "14");
    EXPECT_EQ(get_bc_ds_choiceID(), 0);
    fwDN ascii("CN=cafe");
    const unsigned char *der = nullptr;
    int len = 0;
    ASSERT_EQ(ascii.DerEncode(&der, &len), 0);
    EXPECT_EQ(hex(der + 11, 1), "13") << "printable text stays a PrintableString";
}

TEST_F(DnRegistryChoice, ZeroOrNothingChoosesUtf8)
{
    store(0);
    // A stored 0 chooses UTF8String; with the registry gone the choice falls back to UTF8String
    // too, and a debug line says so.
    EXPECT_EQ(accented_tag(), "0c");
    fwdn__reset_ds_choice();
    HvxResetGlobalEntries();
    unsetenv("HVREGDIR");
    std::string lines = debug_lines([&] { EXPECT_EQ(accented_tag(), "0c"); });
    EXPECT_NE(lines.find("get_bc_ds_choiceID: Failed to open registry;  using default"), std::string::npos);
}

TEST_F(DnRegistryChoice, OtherValuesAreRefused)
{
    store(2);
    // Any value other than 0 or 1 falls back to UTF8String with a debug line.
    std::string lines = debug_lines([&] { EXPECT_EQ(accented_tag(), "0c"); });
    EXPECT_NE(lines.find("get_bc_ds_choiceID: Invalid value in registry; using default"), std::string::npos);
    // Read once: a later change is not seen.
    store(1);
    EXPECT_EQ(accented_tag(), "0c");
}

TEST(DnValues, StringTypeByAttributeAndText)
{
    // The string type depends on the attribute and on the text: '@' and '_' take a CN out of
    // PrintableString into UTF8String, while Email and DC get IA5String.
    struct Case {
        const char *keyword, *text;
        int choice;
    } cases[] = {
        {"CN", "Acme (Inc.) 'x' +,-./:=?", fwASN_AttributeValue::printableStringCid},
        {"CN", "a\"b", fwASN_AttributeValue::printableStringCid},
        {"CN", "a@b", fwASN_AttributeValue::utf8StringCid},
        {"CN", "a_b", fwASN_AttributeValue::utf8StringCid},
        {"Email", "a@b", fwASN_AttributeValue::ia5StringCid},
        {"DC", "com", fwASN_AttributeValue::ia5StringCid},
        {"principalName", "u", fwASN_AttributeValue::printableStringCid},
    };
    for (const Case &c : cases) {
        fwAsnOid *oid = fwDN_Str2OID(c.keyword);
        ASSERT_NE(oid, nullptr);
        fwASN_AttributeValue *value = fwStr2AttrVal(*oid, c.text);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->choiceId, c.choice) << c.keyword << "=" << c.text;
        delete value;
        delete oid;
    }
    // The OID built from OpenSSL's NID must equal the one the library defines itself.
    EXPECT_TRUE(fwAsnOid(OBJ_nid2obj(NID_ms_upn)) == id_ms_user_principal_name());
}

} // namespace
