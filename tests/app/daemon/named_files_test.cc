// Files the daemon reads by name that are no regular file within the
// library's cap, run as a user would: the built tarnwick2syslog against the
// library's demo log server on loopback. Each is refused at once, by the
// start-up check before the library opens it, with a line that names it
// and the reason, and the daemon ends with status 255 instead of waiting on
// a FIFO with its signals unheard (the library's own refusals of the same
// files are tested beside its readers).
#include "app/support/port_run.h"

#include <sys/stat.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

#include "base/util/planted_files.h"
#include "sic/putkey/sic_setfile.h"
#include "support/temp_dir.h"
#include "trust/p12/fwPKCS12.h"

namespace {

// A start-up refusal's line: "Config error: ", then the key, the file and
// the reason, all on one line.
bool HasStartupLine(const std::string &err, const std::string &file, const std::string &reason)
{
    return std::regex_search(err, std::regex("(^|\n)Config error: [^\n]*" + file + "[^\n]*: " + reason));
}

std::string Quoted(const std::string &text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class NamedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The case runs the daemon through RunAgainstLogServer, which starts
        // rsyslogd.
        SKIP_WITHOUT_RSYSLOGD();
    }
};

// The put-key file of fwn1 (the log server holds the daemon's password, so
// only the daemon's own file is wrong) and the certificate file of sslca.
TEST_F(NamedFilesTest, AFileThatIsNoRegularFileWithinTheCapEndsTheRunWithALine)
{
    const TempDir serverDir;
    const std::string password = serverDir.write("password", "Tw-onetime-7\n");
    chmod(password.c_str(), 0600);
    const Outcome put = RunPutKey(serverDir.path(), {"--dir", serverDir.path(), "--method", "fwn1", "--peer",
                                                     "127.0.0.1", "--password-file", password});
    ASSERT_EQ(put.status, 0) << put.err;

    const struct Kind {
        const char *name;
        const char *file; // in the daemon's library directory
        size_t cap;
        std::vector<std::string> server;
        std::string config;
    } kinds[] = {
        {"put-key file",
         "authkeys.C",
         SIC_PUTKEY_FILE_MAX,
         {"--auth-type", "6", "--dir", serverDir.path()},
         "auth_type = fwn1\n"},
        {"certificate file",
         "own.p12",
         PKCS12_MAX_FILE_BYTES,
         {"--auth-type", "6", "--dir", serverDir.path()},
         "auth_type = sslca\nnexal_sic_name = cn=tarnwick,o=site\nnexal_entity_sic_name = cn=server,o=site\n"
         "nexal_sslca_file = own.p12\n"},
    };
    for (const Kind &kind : kinds) {
        for (const PlantedCase &c : planted_cases()) {
            const std::string name = std::string(kind.name) + " as " + c.name;
            const TempDir dir;
            ASSERT_TRUE(plant(c.kind, dir.file(kind.file), kind.cap)) << name;
            const DaemonRun run = RunAgainstLogServer(dir, kind.server, kind.config, true);
            // A daemon stuck on the file is killed by the runner (-1).
            EXPECT_EQ(run.outcome.status, 255) << name << ":\n" << run.outcome.out << run.outcome.err;
            EXPECT_TRUE(run.lines.empty()) << name;
            EXPECT_TRUE(HasStartupLine(run.outcome.err, Quoted(dir.file(kind.file)), Quoted(c.reason)))
                << name << ":\n"
                << run.outcome.err;
        }
    }
}

} // namespace
