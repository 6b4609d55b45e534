/*
 * Exercises product settings kept under SOFTWARE\Halvorn\<product>, using the fresh registry each
 * ProductTest sets up. Reads go to the subkey named by the product's CurrentVersion, or by an
 * override version set for the whole process, and fall back to the product key itself when there
 * is no version; in the calls that take one, a final flag of 1 picks the versioned key.
 * Enumeration calls keep a cursor, so a null first argument continues the last listing, and mode
 * flags are cached until prodis__reset_caches.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/product/product_fixture.h"

using Prodis = ProductTest;

TEST_F(Prodis, VersionedReadsFollowTheOverrideAndCreateItsKey)
{
    // CurrentVersion R2 sends the read to the R2 subkey; the override R1 then takes its place.
    put("SOFTWARE\\Halvorn\\x", "CurrentVersion", "R2");
    put("SOFTWARE\\Halvorn\\x\\R2", "PRODDIR", "/opt/r2");
    put("SOFTWARE\\Halvorn\\x\\R1", "PRODDIR", "/opt/r1");
    EXPECT_STREQ(HVPRODIS_GetProdDir("x"), "/opt/r2");
    ASSERT_EQ(HVPRODIS_OverideCurrentVersion("R1"), 0);
    EXPECT_STREQ(HVPRODIS_GetOverideVersion(), "R1");
    EXPECT_STREQ(HVPRODIS_GetProdDir("x"), "/opt/r1");
    // R3 has no subkey, so the read finds nothing, yet has_key shows the read created
    // SOFTWARE\Halvorn\x\R3.
    ASSERT_EQ(HVPRODIS_OverideCurrentVersion("R3"), 0);
    EXPECT_EQ(HVPRODIS_GetProdDir("x"), nullptr);
    EXPECT_TRUE(has_key("SOFTWARE\\Halvorn\\x\\R3")); // made by the read
}

// A version names one subkey; separators would reach any key below the
// product.
TEST_F(Prodis, VersionNamesWithSeparatorsAreRefused)
{
    // A PRODDIR planted two levels down under a\b would be found if a version could name a path.
    put("SOFTWARE\\Halvorn\\x\\a\\b", "PRODDIR", "/elsewhere");
    EXPECT_EQ(HVPRODIS_OverideCurrentVersion("a\\b"), -1);
    EXPECT_EQ(HVPRODIS_OverideCurrentVersion("a/b"), -1);
    EXPECT_EQ(HVPRODIS_GetOverideVersion(), nullptr);
    // A separator in the version from OVER_WRITE_CURRENT_VER or from CurrentVersion also gives no
    // read, so the planted value is never reached.
    setenv("OVER_WRITE_CURRENT_VER", "a\\b", 1);
    EXPECT_EQ(HVPRODIS_GetProdDir("x"), nullptr);
    unsetenv("OVER_WRITE_CURRENT_VER");
    put("SOFTWARE\\Halvorn\\x", "CurrentVersion", "a/b");
    EXPECT_EQ(HVPRODIS_GetProdDir("x"), nullptr);
    // The firewall product's version is refused on the same grounds.
    EXPECT_EQ(SetQuelmark1CurrentVersion("..\\x"), -1);
}

TEST_F(Prodis, WithoutAVersionTheProductKeyItselfIsRead)
{
    // With no CurrentVersion the product key itself holds PRODDIR.
    put("SOFTWARE\\Halvorn\\y", "PRODDIR", "/opt/y");
    EXPECT_STREQ(HVPRODIS_GetProdDir("y"), "/opt/y");
    EXPECT_EQ(HVPRODIS_GetCurrentVersion("y"), nullptr);
    // Asking for the versioned key of an unversioned product gives -2 and a missing product -1;
    // only the unversioned delete succeeds, after which PRODDIR is gone.
    EXPECT_EQ(HVPRODIS_DelValue("y", "PRODDIR", 1), -2);
    EXPECT_EQ(HVPRODIS_DelValue("missing", "PRODDIR", 0), -1);
    EXPECT_EQ(HVPRODIS_DelValue("y", "PRODDIR", 0), 0);
    EXPECT_EQ(HVPRODIS_GetProdDir("y"), nullptr);
}

TEST_F(Prodis, ValuesAsTextAndNumbers)
{
    // A DWORD value is given as decimal text and read back as text; 4x is not a number and is
    // refused with -1.
    EXPECT_EQ(HVPRODIS_SetValue("p", "Count", HVXREG_DWORD, "42", 0), 0);
    EXPECT_STREQ(HVPRODIS_GetValue("p", "Count", 0), "42");
    EXPECT_EQ(HVPRODIS_SetValue("p", "Count", HVXREG_DWORD, "4x", 0), -1);
    EXPECT_EQ(HVPRODIS_SetValue("p", "Name", HVXREG_SZ, "text", 0), 0);
    // size carries the room in buf, 16 bytes, into the call, and type is filled with the stored
    // type.
    int type = 0, size = 16;
    char buf[16];
    ASSERT_EQ(HVPRODIS_GetDataFromRegistry("SOFTWARE\\Halvorn\\p", "Name", &type, buf, &size, 0), 0);
    EXPECT_EQ(type, HVXREG_SZ);
    EXPECT_STREQ(buf, "text");
    // A number stored by SetVarToRegistry comes back from GetVarFromRegistry inside the returned
    // pointer itself, while a text value comes back as a pointer to its text.
    ASSERT_EQ(HVPRODIS_SetVarToRegistry("SOFTWARE\\Halvorn\\p", "Var", 17, 0), 0);
    EXPECT_EQ(reinterpret_cast<intptr_t>(HVPRODIS_GetVarFromRegistry("SOFTWARE\\Halvorn\\p", "Var", 0)), 17);
    EXPECT_STREQ(HVPRODIS_GetVarFromRegistry("SOFTWARE\\Halvorn\\p", "Name", 0), "text");
    EXPECT_EQ(HVPRODIS_GetValue("p", "none", 0), nullptr);

    // Every value of p reaches q, the number Var reading back as the text 17; a missing source
    // gives -2.
    ASSERT_EQ(HVPRODIS_CopyKeyValues("p", "q"), 0);
    EXPECT_STREQ(HVPRODIS_GetValue("q", "Count", 0), "42");
    EXPECT_STREQ(HVPRODIS_GetValue("q", "Var", 0), "17");
    EXPECT_EQ(HVPRODIS_CopyKeyValues("absent", "q"), -2);
}

TEST_F(Prodis, FirewallAndSharedProductDirectories)
{
    // SetQuelmark1CurrentVersion fails while SOFTWARE\Halvorn\QM1 does not exist; putting any
    // value there makes the key, and the call then succeeds.
    EXPECT_EQ(SetQuelmark1CurrentVersion("V11"), -1); // no firewall key yet
    put("SOFTWARE\\Halvorn\\QM1", "Installed", "yes");
    ASSERT_EQ(SetQuelmark1CurrentVersion("V11"), 0);
    EXPECT_STREQ(GetQuelmark1CurrentVersion(), "V11");
    put("SOFTWARE\\Halvorn\\QM1\\V11", "FWDIR", "/opt/gw11");
    put("SOFTWARE\\Halvorn\\QM1\\V10", "FWDIR", "/opt/gw10");
    // FWDIR is read under the firewall's current version V11, or under a named version when one is
    // given.
    EXPECT_STREQ(HVPRODIS_GetFwdir(), "/opt/gw11");
    EXPECT_STREQ(GetVersionFwdirFromRegistry(nullptr), "/opt/gw11");
    EXPECT_STREQ(GetVersionFwdirFromRegistry("V10"), "/opt/gw10");
    EXPECT_EQ(HVPRODIS_GetHvdir(), nullptr); // no version of the shared product
    put("SOFTWARE\\Halvorn\\rozizeru", "CurrentVersion", "V1");
    put("SOFTWARE\\Halvorn\\rozizeru\\V1", "HVDIR", "/opt/hv");
    // The shared product's HVDIR is found only once it has both a CurrentVersion and that
    // version's HVDIR.
    EXPECT_STREQ(HVPRODIS_GetHvdir(), "/opt/hv");
    EXPECT_STREQ(HVPRODIS_GetRegQm1Path(), "SOFTWARE\\Halvorn\\QM1");
    // The same pointer is returned each time.
    EXPECT_EQ(HVPRODIS_GetRegQm1Path(), HVPRODIS_GetRegQm1Path());
    // The path is spelled ROZizeru while the keys above were put as rozizeru; registry names
    // compare without regard to case.
    EXPECT_STREQ(HVPRODIS_GetRegROZizeruPath(), "SOFTWARE\\Halvorn\\ROZizeru");
    // The product library is not installed here.
    EXPECT_EQ(HVPRODIS_GetHVPROD_API("any_function"), nullptr);
}

TEST_F(Prodis, ReservedKeysAndTheirPaths)
{
    // Without a version the reserved key sits under the product key; a context moves it below
    // CTX\CTX followed by the context number padded to five digits, so 7 becomes CTX00007 and
    // 123456 stays whole.
    EXPECT_STREQ(HVPRODIS_GetReservedPath("p", 0), "SOFTWARE\\Halvorn\\p\\reserved");
    EXPECT_STREQ(HVPRODIS_GetReservedPath_ctx("p", 0, 7), "SOFTWARE\\Halvorn\\CTX\\CTX00007\\p\\reserved");
    // A flag of 1 falls back to the unversioned path while p has no CurrentVersion; once p has R1,
    // the path gains R1.
    EXPECT_STREQ(HVPRODIS_GetReservedPath("p", 1), "SOFTWARE\\Halvorn\\p\\reserved");
    put("SOFTWARE\\Halvorn\\p", "CurrentVersion", "R1");
    EXPECT_STREQ(HVPRODIS_GetReservedPath_ctx("p", 1, 123456),
                 "SOFTWARE\\Halvorn\\CTX\\CTX123456\\p\\R1\\reserved");

    // Writing with flag 1 creates sub below the versioned reserved key; reading with flag 0 looks
    // in the unversioned one and finds nothing.
    EXPECT_EQ(HVPRODIS_SetReserved("p", "sub", "k", HVXREG_SZ, "v", 1), 0);
    EXPECT_TRUE(has_key("SOFTWARE\\Halvorn\\p\\R1\\reserved\\sub"));
    EXPECT_STREQ(HVPRODIS_GetReserved("p", "sub", "k", 1), "v");
    EXPECT_EQ(HVPRODIS_GetReserved("p", "sub", "k", 0), nullptr);
    // A null subkey puts k2 straight under the reserved key, so k2 is the first value listed there
    // and a continuing call with a null product finds no more, -3.
    EXPECT_EQ(HVPRODIS_SetReserved("p", nullptr, "k2", HVXREG_SZ, "v2", 1), 0);
    char name[500];
    ASSERT_EQ(HVPRODIS_GetResKeyValues("p", nullptr, name, 1), 0);
    EXPECT_STREQ(name, "k2");
    EXPECT_EQ(HVPRODIS_GetResKeyValues(nullptr, nullptr, name, 1), -3);
    // A product with no version, asked for with flag 1, gives -2.
    EXPECT_EQ(HVPRODIS_GetResKeyValues("nover", nullptr, name, 1), -2);
    EXPECT_EQ(HVPRODIS_DelKeyFromRes("p", "sub", 1), 0);
    EXPECT_FALSE(has_key("SOFTWARE\\Halvorn\\p\\R1\\reserved\\sub"));
}

TEST_F(Prodis, EnumerationsAndContexts)
{
    // Three product keys a, b and CTX, the last made through the context key CTX00003.
    put("SOFTWARE\\Halvorn\\a", "v1", "1");
    put("SOFTWARE\\Halvorn\\a", "v2", "2");
    put("SOFTWARE\\Halvorn\\b", "v", "1");
    put("SOFTWARE\\Halvorn\\CTX\\CTX00003\\a", "v", "1");
    std::vector<std::string> products;
    char name[500];
    // HVROOT starts a listing of the keys under SOFTWARE\Halvorn; each later call passes null to
    // continue it, until a non-zero code ends the loop.
    for (int rc = HVPRODIS_GetEnumKey("HVROOT", name, 0); rc == 0; rc = HVPRODIS_GetEnumKey(nullptr, name, 0))
        products.push_back(name);
    EXPECT_EQ(products, (std::vector<std::string>{"a", "b", "CTX"}));
    // The cursor stays at the end, so another continuing call again gives -3; a missing root gives
    // -2.
    EXPECT_EQ(HVPRODIS_GetEnumKey(nullptr, name, 0), -3);
    EXPECT_EQ(HVPRODIS_GetEnumKey("missing", name, 0), -2);

    // Value names of a are listed the same way, v1 then v2, and -3 once both are given.
    ASSERT_EQ(HVPRODIS_GetKeyValues("a", name, 0), 0);
    EXPECT_STREQ(name, "v1");
    ASSERT_EQ(HVPRODIS_GetKeyValues(nullptr, name, 0), 0);
    EXPECT_STREQ(name, "v2");
    EXPECT_EQ(HVPRODIS_GetKeyValues(nullptr, name, 0), -3);
    EXPECT_EQ(HVPRODIS_GetKeyValues(nullptr, name, 0), -3); // the cursor stays
    EXPECT_EQ(HVPRODIS_GetKeyValues("a", name, 1), -1);     // no version

    // Context 0 removes nothing, context 3 removes CTX00003, and removing the absent context 4
    // still succeeds.
    EXPECT_EQ(HVPRODIS_RemoveContext(0), 0);
    EXPECT_TRUE(has_key("SOFTWARE\\Halvorn\\CTX\\CTX00003"));
    EXPECT_EQ(HVPRODIS_RemoveContext(3), 0);
    EXPECT_FALSE(has_key("SOFTWARE\\Halvorn\\CTX\\CTX00003"));
    EXPECT_EQ(HVPRODIS_RemoveContext(4), 0);
    EXPECT_EQ(HVPRODIS_DelKey("b"), 0);
    EXPECT_FALSE(has_key("SOFTWARE\\Halvorn\\b"));
}

TEST_F(Prodis, ModeFlagsAreReadOnceAndCanBeOverridden)
{
    // QRD is read on the first call and that answer is kept.
    EXPECT_EQ(hv_is_qrd(), 0);
    put("SOFTWARE\\Halvorn\\QM1", "CurrentVersion", "R1");
    ASSERT_EQ(HVPRODIS_SetVarToRegistry("SOFTWARE\\Halvorn\\QM1", "QRD", 1, 1), 0);
    EXPECT_EQ(hv_is_qrd(), 0); // the first answer holds
    // Clearing the caches makes the next call read the stored 1.
    prodis__reset_caches();
    EXPECT_EQ(hv_is_qrd(), 1);
    ASSERT_EQ(HVPRODIS_SetVarToRegistry("SOFTWARE\\Halvorn\\QM1", "Usermode", 0, 1), 0);
    EXPECT_EQ(hv_is_usermode(), 0);
    // The overrides take precedence over the stored Usermode 0: after hv_override_kernelmode
    // hv_is_usermode answers 1, after hv_override_usermode it answers 0, and the test ends with no
    // override in force.
    hv_override_kernelmode();
    EXPECT_EQ(hv_is_usermode(), 1);
    hv_override_usermode();
    EXPECT_EQ(hv_is_usermode(), 0);
    hv_not_override_usermode();
}
