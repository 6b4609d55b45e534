// The certificate file of a start is read and decoded once: the start-up
// check hands what it read and decoded to the start, and the identity that
// start makes over the same file under the same SIC name takes it, exactly
// as the check read it; any other identity, and a start handed nothing,
// reads the file itself, as it did without a check. Nothing is kept from
// one start to the next.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "glue/identity/sic_id_check.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env.h"
#include "tests/glue/glue_cert_test_support.h"
#include "tests/glue/glue_loop_test_support.h"
#include "tests/glue/glue_test_support.h"
#include "tests/sic/sic_lines_test_support.h"
#include "tests/support/secret_watch.h"

namespace {

const char kAllCertRows[] =
    "deny none fwn1 ssl sslclear sslca sslca_comp sslca_rc4 sslca_rc4_comp sslca_clear "
    "asym_sslca asym_sslca_comp asym_sslca_rc4 asym_sslca_rc4_comp";
const char kClientCertRows[] = "deny none fwn1 ssl sslclear asym_sslca asym_sslca_comp asym_sslca_rc4 "
                               "asym_sslca_rc4_comp";
const char kWarning[] = "nexal_read_cert_file: warning: ";

// Every read of the file takes one wiped holder of its size: the count of
// such holders that went is the count of reads. The file goes to the
// identity as a start hands it on: in the environment record while the
// identity is made.
TEST(SicIdCertOnceTest, IdentityTakesTheHandedFileAsTheCheckReadIt)
{
    enum Between { Nothing, Rewritten, Replaced, Opened };
    struct Case {
        const char *what;
        bool handed;           // the check's file is handed to the identity
        Between between;       // what happens to the file after the check
        const char *id_file;   // the identity's file; null: the check's
        const char *id_name;   // the identity's SIC name; null: the check's
        int second_identities; // identities made after the first
        const char *rows;      // the first identity's methods; null: refused
        size_t reads;          // of the file, the check's included
        // The first identity's password, given in place of its SIC name.
        const char *password = nullptr;
    };
    const std::string own_password = SicFiles::password_for(GlueCertFiles::get().sic.sic_name);
    const Case cases[] = {
        {"the checked file", true, Nothing, nullptr, nullptr, 0, kAllCertRows, 1},
        // The hand-over serves one identity: the next one reads.
        {"a second identity", true, Nothing, nullptr, nullptr, 1, kAllCertRows, 2},
        // The identity uses what the check read and the caller checked,
        // whatever became of the file since.
        {"rewritten in place with other bytes", true, Rewritten, nullptr, nullptr, 0, kAllCertRows, 1},
        {"replaced by a new file of the same bytes", true, Replaced, nullptr, nullptr, 0, kAllCertRows, 1},
        // Readable by others since the check: the identity warns about the
        // file as it is.
        {"opened to others", true, Opened, nullptr, nullptr, 0, kAllCertRows, 1},
        {"another SIC name", true, Nothing, nullptr, "CN=someone else", 0, kClientCertRows, 2},
        {"another file of the same bytes", true, Nothing, "copy.p12", nullptr, 0, kAllCertRows, 2},
        {"nothing handed", false, Nothing, nullptr, nullptr, 0, kAllCertRows, 2},
        // An identity given a password opens the file under it, not under
        // the SIC name's as the check did: it reads the file again, and a
        // wrong password refuses it.
        {"the file's password", true, Nothing, nullptr, nullptr, 0, kAllCertRows, 2, own_password.c_str()},
        {"a wrong password", true, Nothing, nullptr, nullptr, 0, nullptr, 2, "not the password"},
    };
    GlueCertFiles &files = GlueCertFiles::get();
    const Bytes &good = files.sic.p12;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GlueEnv env;
        const std::string path = write_cert_file(env.dir(), "own.p12", good);
        write_cert_file(env.dir(), "copy.p12", good);
        std::string resolved, why;
        Lines lines;
        SecretWatch watch;
        NexalCheckedCert checked;
        ASSERT_EQ(nexal_check_cert_file(env.get(), "own.p12", files.sic.sic_name.c_str(), &resolved, &why,
                                        nullptr, &checked),
                  0)
            << why;
        EXPECT_TRUE(checked.held());
        EXPECT_EQ(checked.path, resolved);
        EXPECT_EQ(checked.sic_name, files.sic.sic_name);
        if (c.between == Rewritten) {
            // One byte more: no longer a whole PKCS#12 file.
            Bytes longer = good;
            longer.push_back(0);
            write_cert_file(env.dir(), "own.p12", longer);
        } else if (c.between == Replaced) {
            // Written beside it and renamed over it, as a new file is put
            // in place: another file under the name.
            ASSERT_EQ(rename(write_cert_file(env.dir(), "new.p12", good).c_str(), path.c_str()), 0);
        } else if (c.between == Opened) {
            ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        }
        const std::string name = c.id_name ? c.id_name : files.sic.sic_name;
        const char *id_file = c.id_file ? c.id_file : "own.p12";
        env.get()->checked_cert = c.handed ? &checked : nullptr;
        NexalSicId *id = nexal_init_sic_id_internal(env.get(), c.password ? nullptr : name.c_str(),
                                                    c.password, nullptr, 0, nullptr, id_file, 0, nullptr);
        env.get()->checked_cert = nullptr;
        if (!c.rows) {
            EXPECT_EQ(id, nullptr);
            EXPECT_TRUE(lines.has("nexal_get_sic_name: failed to get SIC name - incorrect password"));
        } else {
            ASSERT_NE(id, nullptr);
            EXPECT_EQ(method_names(id->handle), c.rows);
        }
        EXPECT_EQ(lines.has(kWarning), c.between == Opened);
        // What the identity took is no longer the caller's.
        EXPECT_EQ(checked.held(), c.reads != 1 + static_cast<size_t>(c.second_identities));
        for (int i = 0; i < c.second_identities; i++) {
            NexalSicId *next = nexal_init_sic_id_internal(env.get(), name.c_str(), nullptr, nullptr, 0,
                                                          nullptr, "own.p12", 0, nullptr);
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(method_names(next->handle), kAllCertRows);
            nexal_destroy_sic_id_internal(env.get(), next);
        }
        nexal_destroy_sic_id_internal(env.get(), id);
        checked = NexalCheckedCert();
        EXPECT_EQ(watch.count(good.size()) + watch.count(good.size() + 1), c.reads);
        EXPECT_EQ(watch.unwiped(good.size()) + watch.unwiped(good.size() + 1), 0u);
    }
}

// A start made by nexal_init: the check's file handed to it
// (nexal_init_checked) is read once in all, and warned about once; what it
// is not the start's file under its name is left to the caller, and the
// start reads its own file.
class CertOnceInitTest : public GlueLoopTest {
protected:
    // Starts on own.p12 under name with what the check of check_file gave
    // (nothing for null, or an empty hand-over for a refused check); the
    // reads of the file counted until the environment and the hand-over
    // went. Whether the start took the file is in taken.
    size_t start(const char *check_file, bool check_passes, const std::string &name, bool &taken)
    {
        const GlueCertFiles &files = GlueCertFiles::get();
        const Bytes &good = files.sic.p12;
        Lines lines;
        SecretWatch watch;
        NexalCheckedCert checked;
        if (check_file) {
            std::string path, why;
            EXPECT_EQ(nexal_check_cert_file(nullptr, check_file, files.sic.sic_name.c_str(), &path, &why,
                                            nullptr, &checked),
                      check_passes ? 0 : -1)
                << why;
            EXPECT_EQ(checked.held(), check_passes);
        }
        const bool held = checked.held();
        env = check_file ? nexal_init_checked(std::move(checked), NEXAL_SIC_NAME, name.c_str(),
                                              NEXAL_SSLCA_FILE, "own.p12", 0)
                         : nexal_init(NEXAL_SIC_NAME, name.c_str(), NEXAL_SSLCA_FILE, "own.p12", 0);
        EXPECT_NE(env, nullptr);
        // The record keeps no pointer to the caller's file past the start.
        EXPECT_EQ(env ? env->checked_cert : nullptr, nullptr);
        taken = held && !checked.held();
        nexal_env_destroy(env);
        env = nullptr;
        checked = NexalCheckedCert();
        EXPECT_EQ(lines.count(kWarning), 1);
        EXPECT_EQ(watch.unwiped(good.size()), 0u);
        return watch.count(good.size());
    }

    void SetUp() override
    {
        GlueLoopTest::SetUp();
        const GlueCertFiles &files = GlueCertFiles::get();
        // Readable by others, for the warning each start writes once.
        write_cert_file(dir.path(), "own.p12", files.sic.p12, 0644);
        write_cert_file(dir.path(), "copy.p12", files.sic.p12);
    }
};

TEST_F(CertOnceInitTest, StartTakesOnlyItsOwnFileUnderItsName)
{
    const std::string &own_name = GlueCertFiles::get().sic.sic_name;
    const struct {
        const char *what;
        const char *check_file; // null: nexal_init, nothing handed
        bool check_passes;
        std::string name; // the start's SIC name
        bool taken;
        size_t reads; // of the file, the check's included
    } cases[] = {
        {"the checked file", "own.p12", true, own_name, true, 1},
        {"nothing handed", nullptr, false, own_name, false, 1},
        {"a refused check", "absent.p12", false, own_name, false, 1},
        {"another file", "copy.p12", true, own_name, false, 2},
        {"another SIC name", "own.p12", true, "CN=someone else,O=elsewhere", false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bool taken = false;
        EXPECT_EQ(start(c.check_file, c.check_passes, c.name, taken), c.reads);
        EXPECT_EQ(taken, c.taken);
    }
}

// Nothing passes from one start to the next: after a start that took the
// checked file, a start handed nothing reads the file again, and so does
// a start handed the file the first one took.
TEST_F(CertOnceInitTest, NothingIsKeptBetweenStarts)
{
    const GlueCertFiles &files = GlueCertFiles::get();
    bool taken = false;
    ASSERT_EQ(start("own.p12", true, files.sic.sic_name, taken), 1u);
    ASSERT_TRUE(taken);
    EXPECT_EQ(start(nullptr, false, files.sic.sic_name, taken), 1u);

    SecretWatch watch;
    NexalCheckedCert checked;
    std::string path, why;
    ASSERT_EQ(
        nexal_check_cert_file(nullptr, "own.p12", files.sic.sic_name.c_str(), &path, &why, nullptr, &checked),
        0);
    env = nexal_init_checked(std::move(checked), NEXAL_SIC_NAME, files.sic.sic_name.c_str(), NEXAL_SSLCA_FILE,
                             "own.p12", 0);
    ASSERT_NE(env, nullptr);
    nexal_env_destroy(env);
    env = nexal_init_checked(std::move(checked), NEXAL_SIC_NAME, files.sic.sic_name.c_str(), NEXAL_SSLCA_FILE,
                             "own.p12", 0);
    ASSERT_NE(env, nullptr);
    nexal_env_destroy(env);
    env = nullptr;
    EXPECT_EQ(watch.count(files.sic.p12.size()), 2u);
}

} // namespace
