// The daemon's start reads and decodes its certificate file once: the
// linked library's check gives the file back, and Init, handed it, starts
// on it; a start handed nothing reads the file itself. Either way the
// warning about a file others may read is written once per start.
#include "app/library/NexalLibrary.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "support/environment_snapshot.h"
#include "support/openssl_sic_ca.h"
#include "support/secret_watch.h"
#include "support/temp_dir.h"
#include "tests/sic/sic_lines_test_support.h"

namespace {

using Tarnwick::NexalLibrary;

class LinkedCertHandOverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        files = new TempDir;
        ca = new OpensslSicCa(*files);
        p12 = ca->Issue("daemon", "/O=Tarnwick-Test/CN=tarnwick-one");
    }
    static void TearDownTestSuite()
    {
        delete ca;
        delete files;
    }
    void SetUp() override
    {
        setenv("NEXALDIR", dir.path().c_str(), 1);
        // The linked library, whatever another test installed.
        NexalLibrary::Install(nullptr);
    }

    static inline TempDir *files = nullptr;
    static inline OpensslSicCa *ca = nullptr;
    static inline std::string p12;
    static inline const std::string sicName = OpensslSicCa::SicName("/O=Tarnwick-Test/CN=tarnwick-one");
    // The library's start sets variables the programs of later tests
    // would inherit; NEXALDIR is set above.
    EnvironmentSnapshot environment;
    TempDir dir;
};

TEST_F(LinkedCertHandOverTest, StartReadsTheFileOnceWhenHandedTheCheckedFile)
{
    ASSERT_EQ(chmod(p12.c_str(), 0640), 0);
    struct stat st;
    ASSERT_EQ(stat(p12.c_str(), &st), 0);
    const size_t size = static_cast<size_t>(st.st_size);
    NexalLibrary &library = NexalLibrary::Current();
    for (const bool handed : {true, false, true}) {
        SCOPED_TRACE(handed ? "handed" : "not handed");
        Lines lines;
        SecretWatch watch;
        {
            NexalLibrary::OwnCertificate own;
            NexalCheckedCert checked;
            std::string path, why;
            ASSERT_TRUE(library.CheckCertificateFile(p12, sicName, path, why, own, checked)) << why;
            _NexalEnv *environment = library.Init(sicName.c_str(), p12.c_str(), "", "",
                                                  handed ? std::move(checked) : NexalCheckedCert());
            ASSERT_NE(environment, nullptr);
            // What Init was handed is gone, taken or wiped.
            EXPECT_EQ(checked.held(), !handed);
            library.DestroyEnvironment(environment);
        }
        EXPECT_EQ(watch.count(size), handed ? 1u : 2u);
        EXPECT_EQ(watch.unwiped(size), 0u);
        EXPECT_EQ(lines.count("is readable by group or others"), 1);
        EXPECT_EQ(lines.admin_count("is readable by group or others"), 1);
    }
}

} // namespace
