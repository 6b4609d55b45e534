/*
 * Tests how nexal_init_sic_id_internal and its tag-list wrappers create and destroy SIC identities
 * inside a GlueEnv. The tests check which credential combinations are refused, the 255-character
 * name limit, and the context ids taken from the environment's next_ctx_id counter. They also
 * check the authentication method list each identity's handle receives. Each test builds its own
 * GlueEnv and either adds identities through env.add or calls the glue functions directly. A Lines
 * object is then checked for the message logged during the call.
 */
#include <gtest/gtest.h>

#include <string>

#include "glue/sic_glue.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/handle/sic_handle.h"
#include "tests/glue/glue_test_support.h"
#include "tests/sic/sic_lines_test_support.h"

namespace {

// One refused argument combination. The booleans choose whether a certificate buffer or a key
// holder is passed, and line is the message expected after the "nexal_init_sic_id_internal: "
// prefix.
struct CredentialCase {
    const char *what;
    const char *sic_name;
    const char *password;
    bool cert_buf;
    bool key_holder;
    const char *cert_file;
    bool external_t_env;
    const char *line;
};

// The two key-holder rows show the clashing parameters named in a fixed order: password,
// certificate file, SIC name, certificate buffer.
const CredentialCase credential_cases[] = {
    {"external event loop", "cn=a", nullptr, false, false, nullptr, true,
     "external sic_env must be supplied if external t_env is used"},
    {"key holder and name", "cn=a", nullptr, false, true, nullptr, false,
     "key holder cannot be used with the following SIC parameters:SIC name, "},
    {"key holder and all", "cn=a", "pw", true, true, "f.p12", false,
     "key holder cannot be used with the following SIC parameters:password, certificate file, SIC name, "
     "certificate buffer"},
    {"file and buffer", "cn=a", nullptr, true, false, "f.p12", false,
     "cannot use both certificate file and certificate buffer"},
    {"name and password", "cn=a", "pw", true, false, nullptr, false,
     "cannot use both SIC name and SIC password"},
    {"certificate alone", nullptr, nullptr, false, false, "f.p12", false,
     "certificate must be used with either SIC name or SIC password."},
    {"password alone", nullptr, "pw", false, false, nullptr, false,
     "SIC password must be used with either certificate file or certificate buffer"},
};

TEST(SicIdTest, RefusesCredentialsThatCannotMakeAnIdentity)
{
    // The same four static bytes serve as the certificate buffer and, by their address, as the key
    // holder pointer; the test never fills them.
    static unsigned char bytes[4];
    fwKeyHolder *holder = reinterpret_cast<fwKeyHolder *>(bytes);
    for (const CredentialCase &c : credential_cases) {
        SCOPED_TRACE(c.what);
        // A fresh environment per case, so the next_ctx_id check below cannot see an id taken by
        // an earlier case.
        GlueEnv env;
        env.get()->external_t_env = c.external_t_env;
        Lines lines;
        NexalSicId *id = nexal_init_sic_id_internal(env.get(), c.sic_name, c.password,
                                                    c.cert_buf ? bytes : nullptr, c.cert_buf ? 4 : 0,
                                                    c.key_holder ? holder : nullptr, c.cert_file, 0, nullptr);
        EXPECT_EQ(id, nullptr);
        EXPECT_EQ(nexal_errno, NEXAL_ERR_SIC_INIT);
        EXPECT_TRUE(lines.has(std::string("nexal_init_sic_id_internal: ") + c.line));
        // A refused identity consumes no context id: the counter stays at 0.
        EXPECT_EQ(env.get()->next_ctx_id, 0);
    }
}

// 255 characters are accepted and 256 refused, although the logged message speaks of exceeding
// 256.
TEST(SicIdTest, NameLimitIs255Characters)
{
    GlueEnv env;
    std::string name(255, 'n');
    EXPECT_NE(env.add(name.c_str()), nullptr);
    name += 'n';
    Lines lines;
    EXPECT_EQ(env.add(name.c_str()), nullptr);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_SIC_INIT);
    EXPECT_TRUE(lines.has("nexal_init_sic_id_internal: SIC name exceeds 256 characters"));
}

// Ids follow creation order: the first identity gets 0, the second 1, and the counter ends at 2.
TEST(SicIdTest, IdentityGetsHandleMethodsAndNextContextId)
{
    GlueEnv env;
    NexalSicId *first = env.add("cn=a,o=x");
    // An empty name is accepted but stored as a null sic_name, as the last check shows.
    NexalSicId *second = env.add("");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->ctx_id, 0);
    EXPECT_EQ(second->ctx_id, 1);
    EXPECT_EQ(env.get()->next_ctx_id, 2);
    ASSERT_NE(first->handle, nullptr);
    // The identity's policy field holds the same policy its handle reports.
    EXPECT_EQ(first->policy, sic_get_policy(first->handle));
    EXPECT_STREQ(sic_get_my_sic_name(first->handle), "cn=a,o=x");
    EXPECT_EQ(second->sic_name, nullptr);
}

// Without a certificate: the keys-file methods unless multithreaded, local
// with a shared directory, and the asymmetric certificate methods as
// clients only.
TEST(SicIdTest, MethodListsWithoutCertificate)
{
    struct Case {
        bool mt, shared_local;
        const char *methods;
    };
    // Traced for mt true with a shared local directory: fwn1, ssl and sslclear drop out, local is
    // kept, and the list reads "deny none local" followed by the four asym methods.
    for (Case c : {Case{false, false, "deny none fwn1 ssl sslclear"},
                   Case{false, true, "deny none fwn1 ssl sslclear local"}, Case{true, false, "deny none"},
                   Case{true, true, "deny none local"}}) {
        SCOPED_TRACE(c.methods);
        GlueEnv env(c.shared_local);
        // mt is set before env.add, so it is in force when the identity's methods are chosen.
        env.get()->mt = c.mt;
        NexalSicId *id = env.add("cn=a,o=x");
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(method_names(id->handle),
                  std::string(c.methods) + " asym_sslca asym_sslca_comp asym_sslca_rc4 asym_sslca_rc4_comp");
        EXPECT_EQ(asym_servers(id->handle), 0);
    }
}

// A certificate file that cannot be read is logged but not refused. No buffer or key holder is
// loaded, the asym methods are left out, and the file name is still kept.
TEST(SicIdTest, UnreadableCertificateFileStillGivesAnIdentity)
{
    GlueEnv env;
    Lines lines;
    NexalSicId *id = nexal_init_sic_id_internal(env.get(), "cn=a", nullptr, nullptr, 0, nullptr,
                                                "missing.p12", 0, nullptr);
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(lines.has("nexal_init_sslca: failed to read cert file"));
    EXPECT_EQ(id->cert_buf, nullptr);
    EXPECT_EQ(id->key_holder, nullptr);
    EXPECT_EQ(method_names(id->handle), "deny none fwn1 ssl sslclear");
    EXPECT_STREQ(id->cert_file, "missing.p12");
    nexal_destroy_sic_id_internal(env.get(), id);
}

TEST(SicIdTest, ExternalHandleIsUsedAsItIs)
{
    GlueEnv env;
    // A handle made with no credentials is passed as the last argument; the identity uses that
    // pointer and adds no auth handlers to it.
    SicHandle *handle = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    NexalSicId *id =
        nexal_init_sic_id_internal(env.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, handle);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->handle, handle);
    EXPECT_EQ(sic_get_auth_handlers_num(handle), 0);
    nexal_destroy_sic_id_internal(env.get(), id);
}

TEST(SicIdTest, TagListsCreateAndDestroyIdentities)
{
    GlueEnv env;
    ASSERT_NE(env.add("cn=default,o=x"), nullptr);
    Lines lines;
    // The tag list ends with 0. The second SIC_NAME is ignored with a logged line, so only cn=b is
    // made, and the table holds cn=default plus cn=b, that is 2.
    ASSERT_EQ(nexal_init_sic_id(env.get(), NEXAL_SIC_ID_ATTR_SIC_NAME, "cn=b,o=x", NEXAL_SIC_ID_ATTR_SIC_NAME,
                                "cn=c,o=x", 0),
              0);
    EXPECT_TRUE(lines.has("nexal_init_sic_id: NEXAL_SIC_NAME appears more than once - ignored"));
    EXPECT_EQ(hash_nelements(env.get()->sic_ids), 2);

    // Attribute 7 is not known, so the whole call is refused with NEXAL_ERR_BAD_ATTR.
    EXPECT_EQ(nexal_init_sic_id(env.get(), 7, "x", 0), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_BAD_ATTR);
    EXPECT_TRUE(lines.has("nexal_init_sic_id: BAD attr (7)"));

    // cn=c was never created because its tag was ignored, so destroying it fails with
    // NEXAL_ERR_MULTI_SIC.
    EXPECT_EQ(nexal_destroy_sic_id(env.get(), NEXAL_SIC_ID_ATTR_SIC_NAME, "cn=c,o=x", 0), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_MULTI_SIC);
    // cn=default is the first identity added, and the default identity is refused with its own
    // logged line.
    EXPECT_EQ(nexal_destroy_sic_id(env.get(), NEXAL_SIC_ID_ATTR_SIC_NAME, "cn=default,o=x", 0), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_MULTI_SIC);
    EXPECT_TRUE(lines.has("It is not possible to explicitely destroy the default sic identity"));
    // An empty tag list names no identity and gives NEXAL_ERR_BAD_ATTR.
    EXPECT_EQ(nexal_destroy_sic_id(env.get(), 0), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_BAD_ATTR);
    EXPECT_EQ(nexal_destroy_sic_id(env.get(), NEXAL_SIC_ID_ATTR_SIC_NAME, "cn=b,o=x", 0), 0);
    EXPECT_EQ(hash_nelements(env.get()->sic_ids), 1);
}

// Without a shared directory, nexal_init_hv_local fails with NEXAL_ERR_NULL_ARG. With one,
// hv_local is appended after the asym methods.
TEST(SicIdTest, HvLocalNeedsASharedDirectory)
{
    {
        GlueEnv env;
        ASSERT_NE(env.add(nullptr), nullptr);
        EXPECT_EQ(nexal_init_hv_local(env.get()), -1);
        EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    }
    GlueEnv env(true);
    NexalSicId *id = env.add(nullptr);
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(nexal_init_hv_local(env.get()), 0);
    EXPECT_EQ(method_names(id->handle),
              "deny none fwn1 ssl sslclear local asym_sslca asym_sslca_comp asym_sslca_rc4 "
              "asym_sslca_rc4_comp hv_local");
    // Shutting down frees both local definitions (the sanitizer build checks).
    nexal_sic_shutdown(id);
    // Shutdown leaves the identity's handle and policy pointers null.
    EXPECT_EQ(id->handle, nullptr);
    EXPECT_EQ(id->policy, nullptr);
}

} // namespace
