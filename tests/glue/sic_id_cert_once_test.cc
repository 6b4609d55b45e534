// The certificate file of a start is read and decoded once: the identity
// made over the file the start-up check read takes the check's result, and
// only while the name still names that unchanged file under the same SIC
// name; otherwise it reads the file itself, as it did without a check.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "glue/identity/sic_id_check.h"
#include "glue/sic_glue.h"
#include "tests/glue/glue_cert_test_support.h"
#include "tests/glue/glue_test_support.h"
#include "tests/sic/sic_lines_test_support.h"
#include "tests/support/secret_watch.h"

namespace {

const char kAllCertRows[] =
    "deny none fwn1 ssl sslclear sslca sslca_comp sslca_rc4 sslca_rc4_comp sslca_clear "
    "asym_sslca asym_sslca_comp asym_sslca_rc4 asym_sslca_rc4_comp";
const char kClientCertRows[] = "deny none fwn1 ssl sslclear asym_sslca asym_sslca_comp asym_sslca_rc4 "
                               "asym_sslca_rc4_comp";

// Every read of the file takes one wiped holder of its size: the count of
// such holders that went is the count of reads.
TEST(SicIdCertOnceTest, IdentityTakesTheCheckedFileOnlyWhileItIsTheSame)
{
    enum Between { Nothing, Rewritten, Replaced, Opened };
    struct Case {
        const char *what;
        Between between;       // what happens to the file after the check
        const char *id_name;   // the identity's SIC name; null: the check's
        int second_identities; // identities made after the first
        const char *rows;      // the first identity's methods
        size_t reads;          // of the file, the check's included
    };
    const Case cases[] = {
        {"the checked file", Nothing, nullptr, 0, kAllCertRows, 1},
        // The check's result serves one start: the next identity reads.
        {"a second identity", Nothing, nullptr, 1, kAllCertRows, 2},
        {"rewritten in place with other bytes", Rewritten, nullptr, 0, kClientCertRows, 2},
        {"replaced by a new file of the same bytes", Replaced, nullptr, 0, kAllCertRows, 2},
        // Readable by others since the check: still the same file, and the
        // identity still warns about it.
        {"opened to others", Opened, nullptr, 0, kAllCertRows, 1},
        {"another SIC name", Nothing, "CN=someone else", 0, kClientCertRows, 2},
    };
    GlueCertFiles &files = GlueCertFiles::get();
    const Bytes &good = files.sic.p12;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GlueEnv env;
        const std::string path = write_cert_file(env.dir(), "own.p12", good);
        std::string resolved, why;
        // A check of a missing file lets go of what an earlier case kept,
        // before the count starts.
        EXPECT_EQ(nexal_check_cert_file(env.get(), "absent.p12", files.sic.sic_name.c_str(), &resolved, &why),
                  -1);
        Lines lines;
        SecretWatch watch;
        ASSERT_EQ(nexal_check_cert_file(env.get(), "own.p12", files.sic.sic_name.c_str(), &resolved, &why), 0)
            << why;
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
        NexalSicId *id = nexal_init_sic_id_internal(env.get(), name.c_str(), nullptr, nullptr, 0, nullptr,
                                                    "own.p12", 0, nullptr);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(method_names(id->handle), c.rows);
        EXPECT_EQ(lines.has("nexal_read_cert_file: warning: "), c.between == Opened);
        for (int i = 0; i < c.second_identities; i++) {
            NexalSicId *next = nexal_init_sic_id_internal(env.get(), name.c_str(), nullptr, nullptr, 0,
                                                          nullptr, "own.p12", 0, nullptr);
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(method_names(next->handle), kAllCertRows);
            nexal_destroy_sic_id_internal(env.get(), next);
        }
        nexal_destroy_sic_id_internal(env.get(), id);
        EXPECT_EQ(watch.count(good.size()) + watch.count(good.size() + 1), c.reads);
        EXPECT_EQ(watch.unwiped(good.size()) + watch.unwiped(good.size() + 1), 0u);
    }
}

} // namespace
