// Key files on disk: replacing the password through a new file beside the
// old one, and reading a file whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/util/planted_files.h"
#include "trust/p12/p12_test_support.h"

namespace {

// Fixture whose setup writes key.p12 into the tool's directory: an EC key and a self-signed
// certificate of that same key, exported with password "old-pass". It also keeps the file's
// original bytes, so each refused replacement can be checked to leave the file byte for byte as it
// was.
class P12File : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string cert = tool.root("self", test_key("ec"), "/CN=keyfile");
        // The library refuses the tool's default export, which has a SHA-256 MAC, so "-legacy" is
        // needed here for the file to be readable at all.
        path = write_file(tool.dir(), "key.p12",
                          tool.export_p12(test_key("ec"), cert, {}, "old-pass", "-legacy -iter 1000"));
        before = read_file(path);
    }

    ToolP12 tool;
    std::string path;
    Bytes before;
};

// Returns the number of keys p12__read finds in the file under the password, or -1 when the read
// fails. For this fixture 1 means the password opens the file and -1 means it does not.
int read_with(const std::string &path, const char *password)
{
    Bytes file = read_file(path);
    p12__contents contents;
    fwString text;
    return p12__read(file.data(), file.size(), password, contents, text) == 0
               ? static_cast<int>(contents.keys.size())
               : -1;
}

TEST_F(P12File, ReplacedPasswordOpensTheFileAndTheOldOneNoLonger)
{
    fwString text;
    ASSERT_EQ(ReplacePassword_2PKCS12_file_with_passwd_check(path.c_str(), "old-pass", "new-pass", text), 0)
        << text.getstr();
    // The success text is fixed, so the test matches it exactly.
    EXPECT_STREQ(text.getstr(), "Your password was replaced successfully");
    EXPECT_EQ(read_with(path, "new-pass"), 1);
    EXPECT_EQ(read_with(path, "old-pass"), -1);
    // The rewritten key file must carry permission bits 0600 only, whatever umask the test runs
    // under.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(P12File, FailedReplacementLeavesTheFileAsItWas)
{
    const char *wrong = "The password you have typed is incorrect. \nPlease note that the password is "
                        "case-sensitive.\nMake sure the Caps Lock is not accidentally on.";
    struct Case {
        const char *old_password;
        const char *new_password;
        const char *text;
    };
    // Each of these must fail and leave the file unchanged. The first old password differs from
    // the real one only in letter case, "aabb" has just two distinct characters, and an empty new
    // password counts as none.
    const Case cases[] = {
        {"old-pasS", "new-pass", wrong},
        {"old-pass", "aabb",
         "Password given is invalid.\nPassword must contain at least 4 different characters"},
        {"old-pass", "", "No password supplied"},
    };
    for (const Case &c : cases) {
        fwString text;
        EXPECT_EQ(ReplacePassword_2PKCS12_file_with_passwd_check(path.c_str(), c.old_password, c.new_password,
                                                                 text),
                  -1);
        EXPECT_STREQ(text.getstr(), c.text);
        EXPECT_EQ(read_file(path), before);
    }
    fwString text;
    // A null filename is refused before anything is read.
    EXPECT_EQ(ReplacePassword_2PKCS12_file_with_passwd_check(nullptr, "old-pass", "new-pass", text), -1);
    EXPECT_STREQ(text.getstr(), "No filename received");
    EXPECT_EQ(ReplacePassword_2PKCS12_file_with_passwd_check(tool.dir().file("none.p12").c_str(), "old-pass",
                                                             "new-pass", text),
              -1);
    EXPECT_STREQ(text.getstr(), "Couldn't read from file");
    // The form that takes no message text also returns -1 for these arguments and leaves the bytes
    // as they were.
    EXPECT_EQ(ReplacePassword_2PKCS12_file(path.c_str(), "old-pass", "new-pass"), -1);
    EXPECT_EQ(read_file(path), before);
}

// A FIFO, a directory or an oversized file under the key file's name is
// refused at once and named without debugging with the reason.
TEST_F(P12File, WhatIsNotARegularFileWithinTheCapIsRefusedAtOnce)
{
    // Whatever the last case planted is removed first, so each kind is planted on an empty name.
    // The cap is passed so that the oversized kind can exceed it.
    for (const PlantedCase &c : planted_cases()) {
        std::filesystem::remove_all(path);
        ASSERT_TRUE(plant(c.kind, path, PKCS12_MAX_FILE_BYTES)) << c.name;
        ShownLines shown;
        fwString text;
        EXPECT_EQ(ReplacePassword_2PKCS12_file_with_passwd_check(path.c_str(), "old-pass", "new-pass", text),
                  -1)
            << c.name;
        // Every refused kind gives the same user text, and only the shown lines tell the kinds
        // apart.
        EXPECT_STREQ(text.getstr(), "Couldn't read from file") << c.name;
        EXPECT_TRUE(shown.has_all(
            {"ReplacePassword_2PKCS12_file_with_passwd_check: Couldn't read from file " + path + ": ",
             c.reason}))
            << c.name << ":\n"
            << shown.text();
        // A refusal at the read step must not leave a temporary file behind.
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << c.name;
    }
}

TEST_F(P12File, TemporaryFileIsNeverOpenedThroughALinkOrOverAnotherFile)
{
    // A link planted where the new file goes would have the key written to
    // its target, readable there; a file left there is someone else's.
    std::string target = write_file(tool.dir(), "elsewhere", Bytes{'x'});
    // The temporary name is path + ".tmp", here made a symlink to another file before the call.
    ASSERT_EQ(symlink(target.c_str(), (path + ".tmp").c_str()), 0);
    fwString text;
    EXPECT_EQ(ReplacePassword_2PKCS12_file_with_passwd_check(path.c_str(), "old-pass", "new-pass", text), -1);
    EXPECT_STREQ(text.getstr(), "Couldn't write to file");
    // The link's target keeps its single byte, and the link itself is left in place at 122.
    EXPECT_EQ(read_file(target), Bytes{'x'});
    EXPECT_EQ(read_file(path), before);
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".tmp"));

    // In the second case a regular file already sits at the temporary name. It must be neither
    // overwritten nor removed.
    ASSERT_EQ(unlink((path + ".tmp").c_str()), 0);
    write_file(tool.dir(), "key.p12.tmp", Bytes{'y'});
    EXPECT_EQ(ReplacePassword_2PKCS12_file_with_passwd_check(path.c_str(), "old-pass", "new-pass", text), -1);
    EXPECT_EQ(read_file(path + ".tmp"), Bytes{'y'});
    EXPECT_EQ(read_file(path), before);
}

TEST_F(P12File, WholeFileIsReadFromItsStart)
{
    FILE *file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The stream is moved 10 bytes in. Getting every byte back shows that DecodeBufFromFile reads
    // from offset 0 and not from the current position.
    ASSERT_EQ(fseek(file, 10, SEEK_SET), 0);
    hvBinBuf buf;
    EXPECT_EQ(DecodeBufFromFile(file, buf), 0);
    fclose(file);
    EXPECT_EQ(bytes_of(buf), before);

    std::string empty = write_file(tool.dir(), "empty", Bytes{});
    file = fopen(empty.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // An empty file is an error, not an empty buffer.
    EXPECT_EQ(DecodeBufFromFile(file, buf), -1);
    fclose(file);
    EXPECT_EQ(DecodeBufFromFile(nullptr, buf), -1);
}

} // namespace
