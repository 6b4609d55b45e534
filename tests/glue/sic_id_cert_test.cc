// Identities over certificates: the own SIC name from the certificate, the
// key holder the identity keeps, the certificate file's protection, and
// the release of every method's definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_handlers.h"
#include "auth/sslca/sslca_sicname.h"
#include "base/util/planted_files.h"
#include "crypto/pk/fwPKobj.h"
#include "glue/sic_glue.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_methods.h"
#include "tests/glue/glue_cert_test_support.h"
#include "tests/glue/glue_test_support.h"
#include "tests/sic/sic_lines_test_support.h"
#include "tests/support/secret_watch.h"
#include "tests/support/sslca_pair.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/p12/fwPKCS12.h"

namespace {

const char kAllRows[] = "deny none fwn1 ssl sslclear sslca sslca_comp sslca_rc4 sslca_rc4_comp sslca_clear "
                        "asym_sslca asym_sslca_comp asym_sslca_rc4 asym_sslca_rc4_comp";
const char kClientRows[] = "deny none fwn1 ssl sslclear asym_sslca asym_sslca_comp asym_sslca_rc4 "
                           "asym_sslca_rc4_comp";

// An identity from a SIC name or password and a certificate as a file of
// the environment's directory or as a buffer.
struct CertCase {
    const char *what;
    bool with_name;       // the SIC name given, else the password
    const char *password; // null: kOwnPassword when no name is given
    bool own_password_file;
    bool as_buffer;
    bool legacy_file = false; // the tool's legacy export under the name's password
};

NexalSicId *make_id(GlueEnv &env, const CertCase &c, const std::string &sic_name)
{
    GlueCertFiles &files = GlueCertFiles::get();
    const Bytes &bytes = c.legacy_file         ? files.legacy
                         : c.own_password_file ? files.under_own_password
                                               : files.sic.p12;
    const std::string file = write_cert_file(env.dir(), "own.p12", bytes);
    const char *password = c.with_name ? nullptr : c.password ? c.password : kOwnPassword;
    return nexal_init_sic_id_internal(
        env.get(), c.with_name ? sic_name.c_str() : nullptr, password, c.as_buffer ? bytes.data() : nullptr,
        c.as_buffer ? int(bytes.size()) : 0, nullptr, c.as_buffer ? nullptr : "own.p12", 0, nullptr);
}

TEST(SicIdCertTest, NameAndKeyHolderComeFromTheCertificate)
{
    const std::string &subject = GlueCertFiles::get().sic.sic_name;
    for (const CertCase &c : {CertCase{"file with SIC name", true, nullptr, false, false},
                              CertCase{"buffer with SIC name", true, nullptr, false, true},
                              CertCase{"file with password", false, nullptr, true, false},
                              CertCase{"buffer with password", false, nullptr, true, true},
                              CertCase{"legacy export with SIC name", true, nullptr, false, false, true}}) {
        SCOPED_TRACE(c.what);
        GlueEnv env;
        NexalSicId *id = make_id(env, c, subject);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id->sic_name, subject);
        ASSERT_NE(id->key_holder, nullptr) << "taken over from the temporary definitions";
        char *holder_name = get_sic_name_from_keyholder(id->key_holder.get());
        EXPECT_STREQ(holder_name, subject.c_str());
        free_sic_name(holder_name);
        EXPECT_TRUE(id->cert_file_bytes.empty())
            << "a buffer read from the file is not kept past the methods";
        if (!c.as_buffer) {
            EXPECT_EQ(id->cert_buf, nullptr);
        }
        EXPECT_EQ(method_names(id->handle), kAllRows);
        EXPECT_EQ(asym_servers(id->handle), 4);
        nexal_destroy_sic_id_internal(env.get(), id);
    }
}

TEST(SicIdCertTest, CertificateThatCannotNameTheIdentityIsRefused)
{
    struct Case {
        const char *what;
        const char *password;
        const char *file; // written from the file under kOwnPassword unless "missing.p12"
        const char *line;
    };
    for (Case c : {Case{"wrong password", "not the password", "own.p12",
                        "nexal_get_sic_name: failed to get SIC name - incorrect password"},
                   Case{"name's password for a file under its own", "", "own.p12",
                        "nexal_get_sic_name: failed to get SIC name - incorrect password"},
                   Case{"missing file", kOwnPassword, "missing.p12",
                        "nexal_get_sic_name: failed to read cert file"}}) {
        SCOPED_TRACE(c.what);
        GlueEnv env;
        write_cert_file(env.dir(), "own.p12", GlueCertFiles::get().under_own_password);
        const std::string password =
            *c.password ? c.password : SicFiles::password_for(GlueCertFiles::get().sic.sic_name);
        Lines lines;
        EXPECT_EQ(nexal_init_sic_id_internal(env.get(), nullptr, password.c_str(), nullptr, 0, nullptr,
                                             c.file, 0, nullptr),
                  nullptr);
        EXPECT_EQ(nexal_errno, NEXAL_ERR_SIC_INIT);
        EXPECT_TRUE(lines.has(c.line));
        EXPECT_TRUE(lines.has("nexal_init_sic_id_internal: failed to get sic name"));
        EXPECT_EQ(env.get()->next_ctx_id, 0);
    }
}

// A SIC name the file does not open under still makes an identity, without
// a key holder and so without the certificate methods.
TEST(SicIdCertTest, NameThatDoesNotOpenTheFileLeavesNoKeyHolder)
{
    GlueEnv env;
    write_cert_file(env.dir(), "own.p12", GlueCertFiles::get().sic.p12);
    Lines lines;
    NexalSicId *id = nexal_init_sic_id_internal(env.get(), "CN=someone else", nullptr, nullptr, 0, nullptr,
                                                "own.p12", 0, nullptr);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->key_holder, nullptr);
    EXPECT_TRUE(lines.has("nexal_init_sslca: no key holder - symmetric SSLCA not started"));
    EXPECT_EQ(method_names(id->handle), kClientRows);
    EXPECT_EQ(asym_servers(id->handle), 0);
    nexal_destroy_sic_id_internal(env.get(), id);
}

// The identity holds its own reference on a key holder it is given: the
// caller may let go of its own at once.
TEST(SicIdCertTest, GivenKeyHolderNamesTheIdentityAndOutlivesTheCaller)
{
    GlueCertFiles &files = GlueCertFiles::get();
    const std::string password = SicFiles::password_for(files.sic.sic_name);
    fwKeyHolder *holder = fwKeyHolder_New();
    char text[256];
    ASSERT_EQ(fwPKCS12_2KeyHolder_C(files.sic.p12.data(), int(files.sic.p12.size()), password.c_str(), holder,
                                    text, sizeof text),
              0)
        << text;
    GlueEnv env;
    NexalSicId *id =
        nexal_init_sic_id_internal(env.get(), nullptr, nullptr, nullptr, 0, holder, nullptr, 0, nullptr);
    fwFreePKobj(holder);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->sic_name, files.sic.sic_name);
    EXPECT_EQ(method_names(id->handle), kAllRows);
    EXPECT_EQ(asym_servers(id->handle), 4);
    char *name = get_sic_name_from_keyholder(id->key_holder.get());
    EXPECT_STREQ(name, files.sic.sic_name.c_str());
    free_sic_name(name);
    nexal_destroy_sic_id_internal(env.get(), id);

    // A holder without a certified key names nothing; the failed identity
    // gives the caller's reference back untouched.
    fwKeyHolder *empty = fwKeyHolder_New();
    Lines lines;
    EXPECT_EQ(nexal_init_sic_id_internal(env.get(), nullptr, nullptr, nullptr, 0, empty, nullptr, 0, nullptr),
              nullptr);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_SIC_INIT);
    EXPECT_TRUE(lines.has("nexal_get_sic_name: failed to get sic name from keyholder"));
    EXPECT_FALSE(empty->HasKeys());
    fwFreePKobj(empty);
}

// The file's password derives from the public SIC name: a file that group
// or others may read draws a warning.
TEST(SicIdCertTest, CertificateFileReadableByOthersIsWarnedAbout)
{
    struct Case {
        mode_t mode;
        bool warned;
    };
    for (Case c : {Case{0600, false}, Case{0400, false}, Case{0640, true}, Case{0604, true}}) {
        SCOPED_TRACE(c.mode);
        GlueEnv env;
        write_cert_file(env.dir(), "own.p12", GlueCertFiles::get().sic.p12, c.mode);
        Lines lines;
        NexalSicId *id = nexal_init_sic_id_internal(env.get(), GlueCertFiles::get().sic.sic_name.c_str(),
                                                    nullptr, nullptr, 0, nullptr, "own.p12", 0, nullptr);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(lines.has("nexal_read_cert_file: warning: "), c.warned);
        nexal_destroy_sic_id_internal(env.get(), id);
    }
}

// A FIFO, a directory or an oversized file as the certificate file is refused
// at once, named without debugging with the reason, whether the file is read
// alone or by the identity that names it.
TEST(SicIdCertTest, CertificateFileThatIsNoRegularFileWithinTheCapIsRefusedAtOnce)
{
    for (const PlantedCase &c : planted_cases()) {
        SCOPED_TRACE(c.name);
        GlueEnv env;
        const std::string path = env.dir() + "/own.p12";
        ASSERT_TRUE(plant(c.kind, path, PKCS12_MAX_FILE_BYTES));
        ShownLines shown;
        hvSecret bytes(1);
        EXPECT_EQ(nexal_read_cert_file(env.get(), "own.p12", bytes), -1);
        EXPECT_TRUE(bytes.empty());
        NexalSicId *id = nexal_init_sic_id_internal(env.get(), GlueCertFiles::get().sic.sic_name.c_str(),
                                                    nullptr, nullptr, 0, nullptr, "own.p12", 0, nullptr);
        ASSERT_NE(id, nullptr);
        nexal_destroy_sic_id_internal(env.get(), id);
        EXPECT_EQ(shown.count("nexal_read_cert_file: could not open file: " + path + ": " + c.reason), 2)
            << shown.text();
    }
}

// The identity's secrets go wiped: its password when it is destroyed, and
// the certificate file's bytes once its methods are made, or when an
// identity refused for its password is destroyed.
TEST(SicIdCertTest, SecretsGoWipedWithTheIdentity)
{
    const Bytes &file = GlueCertFiles::get().under_own_password;
    const char wrong[] = "not the password";
    struct Case {
        const char *what;
        const char *password;
        size_t size; // of the storage that must go wiped
    };
    for (const Case &c : {Case{"password", kOwnPassword, sizeof kOwnPassword},
                          Case{"password of a refused identity", wrong, sizeof wrong},
                          Case{"certificate file's bytes", kOwnPassword, file.size()},
                          Case{"certificate file's bytes of a refused identity", wrong, file.size()}}) {
        SCOPED_TRACE(c.what);
        GlueEnv env;
        write_cert_file(env.dir(), "own.p12", file);
        SecretWatch watch;
        NexalSicId *id = nexal_init_sic_id_internal(env.get(), nullptr, c.password, nullptr, 0, nullptr,
                                                    "own.p12", 0, nullptr);
        EXPECT_EQ(id != nullptr, c.password == kOwnPassword);
        if (id)
            nexal_destroy_sic_id_internal(env.get(), id);
        EXPECT_EQ(watch.count(c.size), 1u);
        EXPECT_EQ(watch.unwiped(c.size), 0u);
    }
}

// Each certificate method runs on definitions of its scheme, the client's
// and the server's apart for an asymmetric one, and the clear form on its
// own handlers: the family's rows as the sslca tests write them out.
TEST(SicIdCertTest, CertificateMethodsRunTheirSchemes)
{
    GlueEnv env;
    NexalSicId *id = make_id(env, CertCase{"file with SIC name", true, nullptr, false, false},
                             GlueCertFiles::get().sic.sic_name);
    ASSERT_NE(id, nullptr);
    for (const SslcaMethodRow &row : kSslcaMethods) {
        SCOPED_TRACE(row.name);
        SicAuthHandler *slot = sic_get_auth_handler(id->handle, row.name);
        ASSERT_NE(slot, nullptr);
        const auto *server = static_cast<SSLcaDef *>(sic_get_auth_handler_server_opaque(slot));
        const auto *client = static_cast<SSLcaDef *>(sic_get_auth_handler_client_opaque(slot));
        ASSERT_NE(server, nullptr);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(server->scheme, row.server_scheme);
        EXPECT_EQ(client->scheme, row.client_scheme);
        EXPECT_EQ(sic_get_auth_handler_server(slot) == auth_SSLcaclear_srv_handler, row.clear);
    }
    nexal_destroy_sic_id_internal(env.get(), id);
}

// Shutting down drops exactly one reference on each certificate method's
// definitions: the shared record of a symmetric method once, both records
// of an asymmetric one, and the client's alone when the row has no server.
TEST(SicIdCertTest, ShutdownReleasesEachDefinitionOnce)
{
    for (bool with_cert : {true, false}) {
        SCOPED_TRACE(with_cert ? "all rows" : "client-only rows");
        GlueEnv env;
        NexalSicId *id = with_cert ? make_id(env, CertCase{"file with SIC name", true, nullptr, false, false},
                                             GlueCertFiles::get().sic.sic_name)
                                   : env.add("CN=no certificate");
        ASSERT_NE(id, nullptr);
        std::vector<SSLcaDef *> held;
        for (int i = 0; i < sic_get_auth_handlers_num(id->handle); i++) {
            SicAuthHandler *slot = sic_get_auth_handler_by_index(id->handle, i);
            const char *name = sic_get_auth_handler_name(slot);
            if (!is_sslca_auth(name) && !is_asym_sslca_auth(name))
                continue;
            for (void *defs :
                 {sic_get_auth_handler_client_opaque(slot), sic_get_auth_handler_server_opaque(slot)})
                if (defs && std::find(held.begin(), held.end(), defs) == held.end())
                    held.push_back(sic_sslca_defs_save(static_cast<SSLcaDef *>(defs)));
        }
        EXPECT_EQ(held.size(), with_cert ? 13u : 4u) << "five shared, four pairs / four clients";
        nexal_sic_shutdown(id);
        for (SSLcaDef *defs : held) {
            EXPECT_EQ(defs->references, 1) << "scheme " << defs->scheme;
            sic_sslca_Free(defs);
        }
        nexal_sic_shutdown(id);
        if (!with_cert)
            continue; // the table's owns it
        nexal_destroy_sic_id_internal(env.get(), id);
    }
}

// Identities come and go through tag lists over a certificate file; the
// sanitizer build shows that nothing is released twice or left behind.
TEST(SicIdCertTest, IdentitiesMadeAndDestroyedRepeatedly)
{
    GlueEnv env;
    ASSERT_NE(env.add("CN=the default"), nullptr);
    write_cert_file(env.dir(), "own.p12", GlueCertFiles::get().sic.p12);
    const char *name = GlueCertFiles::get().sic.sic_name.c_str();
    for (int round = 0; round < 5; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(nexal_init_sic_id(env.get(), NEXAL_SIC_ID_ATTR_SIC_NAME, name, NEXAL_SIC_ID_ATTR_SSLCA_FILE,
                                    "own.p12", 0),
                  0);
        NexalSicId *id = nullptr;
        ASSERT_EQ(nexal_env_get_sic_id_by_sic_name(env.get(), name, &id), 0);
        ASSERT_NE(id, nullptr);
        EXPECT_NE(id->key_holder, nullptr);
        EXPECT_EQ(nexal_destroy_sic_id(env.get(), NEXAL_SIC_ID_ATTR_SIC_NAME, name, 0), 0);
    }
    EXPECT_EQ(hash_nelements(env.get()->sic_ids), 1);
}

} // namespace
