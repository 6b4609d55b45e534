// The identity's methods registered through the sets of operations of
// their families: each row finds its set, an identity registers exactly the
// rows whose columns let it, and a row that fails keeps its line and
// outcome.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "glue/identity/internal/sic_family_ops.h"
#include "glue/sic_glue.h"
#include "sic/methods/sic_method_table.h"
#include "tests/glue/glue_cert_test_support.h"
#include "tests/glue/glue_test_support.h"
#include "tests/sic/sic_lines_test_support.h"

namespace {

TEST(SicFamilyOps, EveryRowWithHandlersFindsItsSet)
{
    std::string without_set;
    for (const SicMethodRow &row : sic_method_rows()) {
        SCOPED_TRACE(row.name);
        const SicFamilyOps *ops = sic_family_ops(row.family);
        if (!ops) {
            without_set += std::string(without_set.empty() ? "" : " ") + row.name;
            continue;
        }
        EXPECT_NE(ops->add, nullptr);
        // What a set makes it releases.
        EXPECT_EQ(ops->make != nullptr, ops->release != nullptr);
        if (row.putkey_method) {
            const SicMethodRow *keys = sic_method_row(row.putkey_method);
            ASSERT_NE(keys, nullptr);
            const SicFamilyOps *keys_ops = sic_family_ops(keys->family);
            ASSERT_NE(keys_ops, nullptr);
            EXPECT_NE(keys_ops->putkey, nullptr);
        }
    }
    EXPECT_EQ(without_set, "local_ipcheck fwa1 skey skey2 ike");
}

// The rows an identity over a certificate, with a shared directory,
// registers: those of a family with a set, not on request, and, in a
// multithreaded environment, only those whose column allows it.
std::string rows_registered(bool mt)
{
    std::string names;
    for (const SicMethodRow &row : sic_method_rows())
        if (sic_family_ops(row.family) && !row.on_request && (!mt || row.multithread))
            names += std::string(names.empty() ? "" : " ") + row.name;
    return names;
}

TEST(SicFamilyOps, IdentityRegistersTheRowsItsColumnsAllow)
{
    const struct {
        bool mt;
        const char *methods;
    } cases[] = {
        {false, "deny none fwn1 ssl sslclear local sslca sslca_comp sslca_rc4 sslca_rc4_comp sslca_clear "
                "asym_sslca asym_sslca_comp asym_sslca_rc4 asym_sslca_rc4_comp"},
        {true, "deny none local sslca sslca_comp sslca_rc4 sslca_rc4_comp sslca_clear asym_sslca "
               "asym_sslca_comp asym_sslca_rc4 asym_sslca_rc4_comp"},
    };
    GlueCertFiles &files = GlueCertFiles::get();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mt ? "multithreaded" : "single-threaded");
        GlueEnv env(true);
        env.get()->mt = c.mt;
        write_cert_file(env.dir(), "own.p12", files.sic.p12);
        NexalSicId *id = nexal_init_sic_id_internal(env.get(), files.sic.sic_name.c_str(), nullptr, nullptr,
                                                    0, nullptr, "own.p12", 0, nullptr);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(method_names(id->handle), c.methods);
        EXPECT_EQ(rows_registered(c.mt), c.methods);
        EXPECT_EQ(asym_servers(id->handle), 4);
        nexal_destroy_sic_id_internal(env.get(), id);
    }
}

// A row the identity cannot do without fails it with the row's lines and
// errno -1; a failed on-request row fails only its request. A library
// directory of 500 characters leaves room for the fwn1 keys file's name
// (room asked: the directory, the name and 2) and the ssl sessions file's,
// not for the ssl keys file's.
TEST(SicFamilyOps, FailedRowKeepsItsLineAndOutcome)
{
    const struct {
        const char *what;
        size_t dir_length; // of a library directory put instead, or 0
        bool missing_shared_dir;
        const char *lines[2];
    } cases[] = {
        {"fwn1 keys file",
         501,
         false,
         {"nexal_init_fwn1: nexal_filename failed",
          "nexal_init_sic_id_internal: FWN1 auth handlers init failed"}},
        {"ssl keys file",
         500,
         false,
         {"nexal_init_ssldh: nexal_filename failed for SSLDH AK",
          "nexal_init_sic_id_internal: SSL auth handlers init failed"}},
        {"shared directory",
         0,
         true,
         {"sicLocalInitK: failed to open dir: ",
          "nexal_init_sic_id_internal: LOCAL auth handlers init failed"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GlueEnv env(true);
        if (c.dir_length) {
            free(env.get()->dir);
            env.get()->dir = strdup(("/" + std::string(c.dir_length - 1, 'd')).c_str());
        }
        if (c.missing_shared_dir) {
            free(env.get()->shared_local_path);
            env.get()->shared_local_path = strdup((env.dir() + "/missing").c_str());
        }
        Lines lines;
        EXPECT_EQ(env.add("cn=a,o=x"), nullptr);
        EXPECT_EQ(nexal_errno, -1);
        for (const char *line : c.lines)
            EXPECT_TRUE(lines.has(line)) << line;
    }
    GlueEnv env(true);
    ASSERT_NE(env.add("cn=a,o=x"), nullptr);
    ASSERT_EQ(nexal_init_hv_local(env.get()), 0);
    Lines lines;
    EXPECT_EQ(nexal_init_hv_local(env.get()), -1) << "registered already";
    EXPECT_EQ(nexal_errno, -1);
    EXPECT_TRUE(lines.has("nexal_init_hv_local: failed to add hv_local auth handlers"));
}

} // namespace
