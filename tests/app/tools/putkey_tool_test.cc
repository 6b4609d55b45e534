// The administrator's put-key tool run as an administrator would: what it
// stores, and its refusals with their messages and statuses.
#include "app/support/daemon_runner.h"
#include "app/support/man_page_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "base/util/planted_files.h"
#include "sic/putkey/sic_setfile.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

// The password the keys file holds for the peer, as the methods read it.
std::string StoredPassword(const std::string &keys, const char *peer)
{
    SicSetFile *file = sicSetFile_Init(keys.c_str());
    const char *password = sic_get_password(file, peer);
    std::string stored = password ? password : "(none)";
    sicSetFile_Free(file);
    return stored;
}

} // namespace

// The first line of the file without its line end, for the peer named,
// in the keys file of the method; the rest of the file is not read.
TEST(PutKeyTool, StoresTheFirstLineOfThePasswordFileForThePeer)
{
    const TempDir dir;
    const std::string file = dir.write("password", "Tw-onetime-7\r\nsecond line\n");
    chmod(file.c_str(), 0600);
    const struct {
        const char *method;
        const char *keys;
    } rows[] = {{"fwn1", "authkeys.C"}, {"ssl", "sslauthkeys.C"}};
    for (const auto &row : rows) {
        const Outcome put = RunPutKey(dir.path(), {"--dir", dir.path(), "--method", row.method, "--peer",
                                                   "10.1.2.3", "--password-file", file});
        EXPECT_EQ(put.status, 0) << row.method << ": " << put.err;
        EXPECT_EQ(put.err, "") << row.method;
        EXPECT_EQ(put.out, "nexal_putkey: stored the password for 10.1.2.3 (" + std::string(row.method) +
                               ") in " + dir.path() + "\n");
        EXPECT_EQ(StoredPassword(dir.file(row.keys), "10.1.2.3"), "Tw-onetime-7") << row.method;
    }
}

// Each refusal says why and stores nothing; a password file others may
// read is used, with a warning.
// A FIFO, a directory or an oversized file as the password file is refused
// at once, named with the reason, and nothing is stored. A tool that waits
// on the FIFO is killed after five quiet seconds and fails the row.
TEST(PutKeyTool, APasswordFileThatIsNoRegularFileWithinTheCapIsRefusedAtOnce)
{
    const TempDir dir;
    for (const PlantedCase &c : planted_cases()) {
        const std::string file = dir.file("password_" + std::to_string(int(c.kind)));
        ASSERT_TRUE(plant(c.kind, file, size_t(64) << 10)) << c.name;
        Outcome put;
        const double seconds = seconds_taken([&] {
            put = RunProgram(
                NEXAL_PUTKEY_BINARY, "nexal_putkey", dir.path(),
                {"--dir", dir.path(), "--method", "fwn1", "--peer", "127.0.0.1", "--password-file", file}, {},
                0, {}, 5);
        });
        EXPECT_LT(seconds, 5.0) << c.name;
        EXPECT_EQ(put.status, 2) << c.name << ":\n" << put.err;
        EXPECT_EQ(put.err.rfind("nexal_putkey: " + file + ": " + c.reason, 0), 0u) << c.name << ":\n"
                                                                                   << put.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("authkeys.C"))) << c.name;
    }
}

TEST(PutKeyTool, RefusesWhatItCannotStoreAndSaysWhy)
{
    const TempDir dir;
    const std::string keysDir = dir.path() + "/keys";
    const std::string good = dir.write("good", "Tw-onetime-7\n");
    chmod(good.c_str(), 0600);
    const std::string empty = dir.write("empty", "\nTw-onetime-7\n");
    chmod(empty.c_str(), 0600);
    const std::string marked = dir.write("marked", "\xEF\xBB\xBFTw-onetime-7\n");
    chmod(marked.c_str(), 0600);
    const std::string shared = dir.write("shared", "Tw-onetime-7\n");
    chmod(shared.c_str(), 0644);
    const std::string missing = dir.file("missing");
    // The password file of the tool run as nobody, in a directory it may
    // enter.
    const uid_t kNobody = 65534;
    const std::string nobodys = dir.write("nobodys", "Tw-onetime-7\n");
    ASSERT_EQ(chmod(nobodys.c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(nobodys.c_str(), kNobody, kNobody), 0);
    }
    const std::string blocked = dir.path() + "/blocked";
    std::filesystem::create_directories(blocked + "/authkeys.C");
    // Another peer's record, cut short: a rewrite would lose it.
    const std::string garbled = dir.path() + "/garbled";
    std::filesystem::create_directory(garbled);
    const std::string garbledText = "(\n\t:10.9.9.9 (\n\t\t:password (0102)\n";
    dir.write("garbled/sslauthkeys.C", garbledText);
    const auto args = [&](const std::string &method, const std::string &file, const std::string &where) {
        return std::vector<std::string>{"--dir",  where,       "--method",        method,
                                        "--peer", "127.0.0.1", "--password-file", file};
    };
    const std::string usage = "usage: nexal_putkey --dir <library directory>";
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        int status;
        std::string err; // the whole standard error, or its start for the usage
        uid_t user = kTestUser;
    } cases[] = {
        {"no arguments", {}, 2, usage},
        {"a password on the command line",
         {"--dir", keysDir, "--method", "fwn1", "--peer", "127.0.0.1", "--password", "Tw-onetime-7"},
         2,
         usage},
        {"an option twice",
         [&] {
             auto twice = args("fwn1", good, keysDir);
             twice.insert(twice.end(), {"--peer", "127.0.0.2"});
             return twice;
         }(),
         2, usage},
        {"an unknown method", args("sslca", good, keysDir), 2,
         "nexal_putkey: unknown method \"sslca\" (fwn1 or ssl)\n"},
        {"no such directory", args("fwn1", good, dir.path() + "/absent"), 2,
         "nexal_putkey: " + dir.path() + "/absent: not a directory: No such file or directory\n"},
        {"a regular file as the directory", args("fwn1", good, good), 2,
         "nexal_putkey: " + good + ": not a directory\n"},
        {"no password file", args("fwn1", missing, keysDir), 2,
         "nexal_putkey: " + missing + ": No such file or directory\n"},
        {"an empty first line", args("ssl", empty, keysDir), 2,
         "nexal_putkey: " + empty + ": the password is empty\n"},
        {"a UTF-8 byte-order mark", args("fwn1", marked, keysDir), 2,
         "nexal_putkey: " + marked +
             ": the file starts with a UTF-8 byte-order mark, which would become part of the password: save "
             "it without one\n"},
        // The one line names the file and the reason.
        {"a keys file that cannot be written", args("fwn1", good, blocked), 1,
         "nexal_putkey: storing the password for 127.0.0.1 (fwn1) in " + blocked +
             " failed: nothing written to " + blocked + "/authkeys.C: not a regular file\n"},
        {"a keys file that does not parse", args("ssl", good, garbled), 1,
         "nexal_putkey: storing the password for 127.0.0.1 (ssl) in " + garbled +
             " failed: nothing written to " + garbled +
             "/sslauthkeys.C: does not parse: line 4: Unexpected EOF\n"},
        // A directory its user may not write: root writes any, so the tool
        // runs as nobody, with a password file of its own.
        {"a directory the user cannot write", args("ssl", nobodys, keysDir), 1,
         "nexal_putkey: storing the password for 127.0.0.1 (ssl) in " + keysDir +
             " failed: nothing written to " + keysDir + "/sslauthkeys.C: cannot create a new file in " +
             keysDir + ": Permission denied\n",
         kNobody},
        // The method finds a peer's record by its address as a.b.c.d; a
        // record under any other text would never be found.
        {"a host name as the peer",
         {"--dir", keysDir, "--method", "fwn1", "--peer", "loghost", "--password-file", good},
         2,
         "nexal_putkey: --peer \"loghost\": not a dotted IPv4 address (the method finds the password by the "
         "peer's address, such as 192.0.2.10, never by a host name)\n"},
        {"a short form of an address",
         {"--dir", keysDir, "--method", "ssl", "--peer", "127.1", "--password-file", good},
         2,
         "nexal_putkey: --peer \"127.1\": not a dotted IPv4 address (the method finds the password by the "
         "peer's address, such as 192.0.2.10, never by a host name)\n"},
        {"a leading zero in the address",
         {"--dir", keysDir, "--method", "fwn1", "--peer", "127.0.0.01", "--password-file", good},
         2,
         "nexal_putkey: --peer \"127.0.0.01\": not a dotted IPv4 address (the method finds the password by "
         "the peer's address, such as 192.0.2.10, never by a host name)\n"},
        {"a password file others may read", args("fwn1", shared, keysDir), 0,
         "nexal_putkey: warning: " + shared + " can be read by group or others\n"},
    };
    for (const auto &c : cases) {
        if (c.user != kTestUser && geteuid() != 0)
            continue; // only root runs the tool as another user
        std::filesystem::remove_all(keysDir);
        std::filesystem::create_directory(keysDir);
        ASSERT_EQ(chmod(keysDir.c_str(), 0755), 0);
        const Outcome put =
            RunProgram(NEXAL_PUTKEY_BINARY, "nexal_putkey", dir.path(), c.arguments, {}, 0, {}, 120, c.user);
        EXPECT_EQ(put.status, c.status) << c.name << ":\n" << put.err;
        if (c.err == usage)
            EXPECT_EQ(put.err.rfind(usage, 0), 0u) << c.name << ":\n" << put.err;
        else
            EXPECT_EQ(std::regex_replace(put.err, std::regex("^\\[ *[0-9]+\\]\\[[^\\]]*\\] "), ""), c.err)
                << c.name;
        // The page quotes each line of a failed store as the tool prints it.
        if (c.status == 1) {
            EXPECT_TRUE(ManPageQuotes("nexal_putkey.1", put.err.substr(0, put.err.size() - 1))) << c.name;
        }
        if (c.status != 0) {
            EXPECT_EQ(put.out, "") << c.name;
            EXPECT_FALSE(std::filesystem::exists(keysDir + "/authkeys.C")) << c.name;
            EXPECT_FALSE(std::filesystem::exists(keysDir + "/sslauthkeys.C")) << c.name;
        }
    }
    EXPECT_EQ(StoredPassword(keysDir + "/authkeys.C", "127.0.0.1"), "Tw-onetime-7");
    EXPECT_EQ(read_text_file(garbled + "/sslauthkeys.C"), garbledText);
}

// The help names, for each keys file the tool writes, the daemon's
// auth_type names that read it (as the daemon's auth_type spells them), and no name the daemon does not take.
TEST(PutKeyTool, TheHelpNamesTheAuthTypesEachMethodServes)
{
    const TempDir dir;
    const Outcome help = RunPutKey(dir.path(), {});
    EXPECT_EQ(help.status, 2);
    EXPECT_NE(help.err.find("--method fwn1|ssl --peer <peer address>"), std::string::npos) << help.err;
    EXPECT_NE(help.err.find("\n                  fwn1: for auth_type fwn1\n"), std::string::npos) << help.err;
    EXPECT_NE(help.err.find("\n                  ssl: for auth_type ssl, ssl_clear_nexal\n"),
              std::string::npos)
        << help.err;
    EXPECT_EQ(help.err.find("sslclear"), std::string::npos) << help.err;
}
