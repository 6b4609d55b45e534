/*
 * Exercises the product file layer: names built under the settled product directory, file
 * operations on those names, command lines, how the product directory is settled from FWDIR, an
 * argument or PATH, and temporary files under the shared product directory found through the
 * registry. hvdir_init keeps the first directory it settles, so each test clears that state with
 * hvdir__reset before settling again. The fixture builds on ProductTest, so each test has its own
 * registry file and temporary directory, and its environment variables are put back afterwards.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/proc/hvproc.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/product_fixture.h"
#include "support/text_file.h"

namespace {

// Writes a shell script that touches a file named ran beside itself, so a test can tell the script
// really ran, and makes it executable so PATH searches and command runs accept it.
void make_executable(const std::string &path)
{
    // dirname of $0 puts the marker next to the script whatever the child's working directory is.
    std::ofstream(path) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n";
    chmod(path.c_str(), 0755);
}

class Hvfile : public ProductTest {
protected:
    void SetUp() override
    {
        ProductTest::SetUp();
        // A umask of 022 lets the 0755 modes asked for by mkdir come out as given; the caller's
        // mask is kept in mask_ and put back in TearDown before the base class cleans up.
        mask_ = umask(022);
    }
    void TearDown() override
    {
        umask(mask_);
        ProductTest::TearDown();
    }
    // Settles the product directory at dir.
    void settle(const std::string &dir)
    {
        // hvdir_init settles only once, so the earlier state is cleared first; FWDIR then wins
        // over the null argument, and the assertion checks that exactly dir was settled.
        hvdir__reset();
        setenv("FWDIR", dir.c_str(), 1);
        ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
        ASSERT_EQ(std::string(hvdir_get()), dir);
    }
    mode_t mask_ = 0;
};

TEST_F(Hvfile, NamesFromTheProductDirectory)
{
    settle("/opt/p");
    // A null want means the call must fail. The name /opt/p/conf/a.txt has 17 characters, so a
    // size of 17 leaves no room for the final zero and fails while 18 fits; an absolute name or
    // subdir is used without the product directory, and a subdir of . or null gives the bare name.
    struct Case {
        const char *subdir;
        const char *name;
        size_t size;
        const char *want;
    } cases[] = {
        {"conf", "a.txt", 64, "/opt/p/conf/a.txt"},
        {"conf", "/tmp/a", 64, "/tmp/a"},
        {".", "a.txt", 64, "a.txt"},
        {nullptr, "a.txt", 64, "a.txt"},
        {"/var/x", "a.txt", 64, "/var/x/a.txt"},
        {"conf", "a.txt", 17, nullptr}, // one short of the final zero
        {"conf", "a.txt", 18, "/opt/p/conf/a.txt"},
        {"conf", "/tmp/abc", 8, nullptr}, // a path-like name is not cut either
        {".", "abcdefgh", 8, nullptr},
        {"conf", nullptr, 64, nullptr},
    };
    for (const Case &c : cases) {
        // Every size in the table is at most 64, so the call is never told of more room than buf
        // has.
        char buf[64];
        char *got = hvfile_filename(c.subdir, c.name, buf, c.size);
        if (c.want == nullptr)
            EXPECT_EQ(got, nullptr) << (c.name ? c.name : "null") << " size " << c.size;
        else
            EXPECT_STREQ(got, c.want) << c.name;
    }
    // These forms take no buffer from the caller; a context of 0 gives the same name as the form
    // without a context.
    EXPECT_STREQ(fw_filename("log", "x.elg"), "/opt/p/log/x.elg");
    EXPECT_STREQ(fw_filenameMT("log", "y"), "/opt/p/log/y");
    EXPECT_STREQ(fw_filename_ctx("log", "x", 0), "/opt/p/log/x");
    char small[8];
    EXPECT_EQ(hvprod_filename("absent", "conf", "a", small, sizeof small), nullptr); // no such product
}

TEST_F(Hvfile, OperationsOnBuiltNames)
{
    // The names below are relative to the temporary directory, settled as the product directory.
    settle(dir_.path());
    ASSERT_EQ(mkdir(dir_.file("conf").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir_.file("state").c_str(), 0755), 0);
    dir_.write("conf/a", "content");
    // exists answers 1 for conf/a and 0 for conf/a.bak, which is not there yet.
    EXPECT_EQ(hvfile_exists("conf", "a", nullptr), 1);
    EXPECT_EQ(fw_exists("conf", "a", ".bak"), 0);
    // Copies conf/a to conf/a.bak, the fourth argument being the suffix of the copy; the rename
    // after it turns conf/a.bak into conf/a.old, which is why conf/a.bak is gone.
    EXPECT_EQ(hvfile_cpfile("conf", "a", nullptr, ".bak", 1), 0);
    EXPECT_EQ(read_text_file(dir_.file("conf/a.bak")), "content");
    EXPECT_EQ(fw_mvfile("conf", "a", ".bak", ".old", 1), 0);
    EXPECT_EQ(hvfile_exists("conf", "a", ".bak"), 0);
    // Moves conf/a to state/a and then copies it back, so the open below finds conf/a again.
    EXPECT_EQ(hvfile_mvfiled("a", "conf", "state", 1), 0);
    EXPECT_EQ(read_text_file(dir_.file("state/a")), "content");
    EXPECT_EQ(fw_cpfiled("a", "state", "conf", 1), 0);
    FILE *fp = hvfile_openfile("a", "conf", nullptr);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(hvfile_close(fp), 0);
    // Closing a null stream is accepted and returns 0.
    EXPECT_EQ(hvfile_close(nullptr), 0);
    EXPECT_EQ(fwopenfile_ctx("missing", "conf", "r", 0, 0), nullptr);
    EXPECT_EQ(hvfile_unlink("conf", "a", nullptr, 1), 0);
    EXPECT_EQ(hvfile_unlink("conf", "a", nullptr, 1), 0); // missing: fine
    // Unlinking a missing file gives 0, so the -1 here shows the 1100-character name was refused,
    // not cut to a shorter name.
    EXPECT_EQ(hvfile_unlink("conf", std::string(1100, 'n').c_str(), nullptr, 0), -1);
}

TEST_F(Hvfile, CommandsKeepAPathWithBlanksOneArgument)
{
    // The product directory name holds a blank, so the command only runs if the built command line
    // keeps the executable's path as one quoted word.
    std::string product = dir_.file("my product");
    ASSERT_EQ(mkdir(product.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((product + "/bin").c_str(), 0755), 0);
    make_executable(product + "/bin/fwd");
    settle(product);
    char buf[1024];
    // The command is the quoted path of bin/fwd followed by the name fwd as its argument.
    ASSERT_STREQ(hvfile_getcmd(nullptr, "fwd", nullptr, buf, sizeof buf),
                 ("\"" + product + "/bin/fwd\" fwd").c_str());
    pid_t pid = 0;
    // HvSystemEx answers 1 once the child is started and hands back its pid; waiting on it before
    // checking the marker makes sure the script has finished.
    ASSERT_EQ(HvSystemEx(buf, &pid, 0), 1);
    int code = -1;
    EXPECT_EQ(HvProcessWait(pid, &code, 0), 1);
    EXPECT_EQ(access((product + "/bin/ran").c_str(), F_OK), 0);

    // With no variable named and no bin/absent, the result is bin/dflt, unquoted, though that file
    // was never made either.
    EXPECT_STREQ(hvfile_getexec(nullptr, "absent", "dflt", buf, sizeof buf), (product + "/bin/dflt").c_str());
    // fw_getcmd gives the quoted path of bin/fw, which does not exist here, with absent as its
    // argument.
    EXPECT_STREQ(fw_getcmd(nullptr, "absent"), ("\"" + product + "/bin/fw\" absent").c_str());
    // An executable named by the environment variable in the first argument is returned as it
    // stands, in place of a path under the product directory.
    setenv("HV_TEST_EXEC", "/usr/bin/true", 1);
    EXPECT_STREQ(hvfile_getexec("HV_TEST_EXEC", "fwd", nullptr, buf, sizeof buf), "/usr/bin/true");
    unsetenv("HV_TEST_EXEC");
}

TEST_F(Hvfile, ProductDirectoryFromFwdirArgumentOrPath)
{
    unsetenv("FWDIR");
    setenv("PATH", "/usr/bin:/bin", 1);
    unsetenv("HELPPATH");
    hvdir__reset();
    // With FWDIR unset, the argument becomes the product directory; its lib and bin are put at the
    // front of PATH, lib first, and HELPPATH is set to its doc directory.
    ASSERT_EQ(hvdir_init(nullptr, "/opt/given"), 0);
    EXPECT_STREQ(hvdir_get(), "/opt/given");
    EXPECT_EQ(getenv("FWDIR"), nullptr); // only a derived directory is exported
    EXPECT_STREQ(getenv("PATH"), "/opt/given/lib:/opt/given/bin:/usr/bin:/bin");
    EXPECT_STREQ(getenv("HELPPATH"), "/opt/given/doc");
    ASSERT_EQ(hvdir_init(nullptr, "/opt/other"), 0); // settled once
    EXPECT_STREQ(hvdir_get(), "/opt/given");

    std::string bin = dir_.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    make_executable(bin + "/fw");
    setenv("PATH", ("/nonexistent:" + bin + ":/bin").c_str(), 1);
    hvdir__reset();
    // With no FWDIR and no argument, the first PATH entry holding an executable fw gives the
    // directory as that entry followed by /..; /nonexistent is passed over, and the derived
    // directory is exported as FWDIR.
    ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
    EXPECT_EQ(std::string(hvdir_get()), bin + "/..");
    EXPECT_EQ(std::string(getenv("FWDIR")), bin + "/..");
    EXPECT_EQ(std::string(getenv("PATH")), bin + "/../lib:" + bin + "/../bin:/nonexistent:" + bin + ":/bin");

    // An entry already in the list is not added again.
    hvdir__reset();
    ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
    EXPECT_EQ(std::string(getenv("PATH")), bin + "/../lib:" + bin + "/../bin:/nonexistent:" + bin + ":/bin");

    setenv("FWDIR", "/opt/from-env", 1);
    hvdir__reset();
    // FWDIR wins over the argument.
    ASSERT_EQ(hvdir_init(nullptr, "/opt/ignored"), 0);
    EXPECT_STREQ(hvdir_get(), "/opt/from-env");
}

// The working directory holds an "fw" that empty or relative PATH elements
// would find; it must not become the product directory.
TEST_F(Hvfile, WorkingDirectoryNeverBecomesTheProductDirectory)
{
    make_executable(dir_.file("fw"));
    ASSERT_EQ(mkdir(dir_.file("rel").c_str(), 0755), 0);
    make_executable(dir_.file("rel/fw"));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // From inside the temporary directory the empty entry, . and the relative rel all lead to a
    // planted fw; with no absolute entry holding fw, /etc/fw is settled and exported instead.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    unsetenv("FWDIR");
    setenv("PATH", ":.:rel:/nonexistent", 1);
    hvdir__reset();
    hvdir_init(nullptr, nullptr);
    std::string settled = hvdir_get();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(settled, "/etc/fw");
    EXPECT_STREQ(getenv("FWDIR"), "/etc/fw");
}

TEST_F(Hvfile, SharedProductTemporaryFilesAreUnique)
{
    ASSERT_EQ(mkdir(dir_.file("hv").c_str(), 0755), 0);
    // The shared product's directory comes from HVDIR under the version its CurrentVersion names.
    put("SOFTWARE\\Halvorn\\rozizeru", "CurrentVersion", "V1");
    put("SOFTWARE\\Halvorn\\rozizeru\\V1", "HVDIR", dir_.file("hv").c_str());
    char a[256], b[256];
    EXPECT_EQ(rozizeru_temp_filename(a, sizeof a), nullptr); // no tmp directory yet
    ASSERT_EQ(mkdir(dir_.file("hv/tmp").c_str(), 0755), 0);
    ASSERT_NE(rozizeru_temp_filename(a, sizeof a), nullptr);
    ASSERT_NE(rozizeru_temp_filename(b, sizeof b), nullptr);
    EXPECT_STRNE(a, b);
    // rfind with a start of 0 can only match at the front, so this checks that the name begins
    // with hv/tmp/.
    EXPECT_EQ(std::string(a).rfind(dir_.file("hv/tmp/"), 0), 0u);
    // The named file already exists once the call returns.
    EXPECT_EQ(access(a, F_OK), 0);
    // The size is the length of the tmp prefix plus one, room for the prefix and its zero only, so
    // no unique part fits and null is returned.
    EXPECT_EQ(rozizeru_temp_filename(a, dir_.file("hv/tmp/").size() + 1), nullptr);
    char name[256];
    // Names under the shared product are built like product names, here in the lib subdirectory of
    // the HVDIR directory.
    ASSERT_NE(rozizeru_filename("lib", "x.so", name, sizeof name), nullptr);
    EXPECT_EQ(std::string(name), dir_.file("hv") + "/lib/x.so");
}

} // namespace
