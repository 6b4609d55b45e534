// The start-up checks of an identity's names and files: each refusal gives
// the reason a method would otherwise fail with only at the first
// connection, and a FIFO never stalls the check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "glue/identity/sic_id_check.h"
#include "sic/methods/sic_methods.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "tests/glue/glue_cert_test_support.h"
#include "tests/glue/glue_test_support.h"

namespace {

// The certificate's PEM alone, without its key, as a PKCS#12 file of the
// tool under the SIC name's password.
Bytes certificate_without_key()
{
    SicFiles &sic = GlueCertFiles::get().sic;
    const std::string out = sic.tool.dir().file("nokey.p12");
    const CommandResult r = run("openssl pkcs12 -export -nokeys -in " + sic.gw_pem +
                                " -passout pass:" + SicFiles::password_for(sic.sic_name) +
                                " -certpbe PBE-SHA1-3DES -macalg sha1 -out " + out + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return read_file(out);
}

} // namespace

TEST(SicIdCheckTest, CertificateFileRefusalsNameTheReason)
{
    GlueEnv env;
    GlueCertFiles &files = GlueCertFiles::get();
    const std::string &name = files.sic.sic_name;
    const Bytes &good = files.sic.p12;
    write_cert_file(env.dir(), "good.p12", good);
    write_cert_file(env.dir(), "truncated.p12", Bytes(good.begin(), good.begin() + good.size() / 2));
    write_cert_file(env.dir(), "text.p12", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'k', 'e', 'y', '\n'});
    write_cert_file(env.dir(), "other-password.p12", files.under_own_password);
    write_cert_file(env.dir(), "default.p12", files.tool_default);
    write_cert_file(env.dir(), "nokey.p12", certificate_without_key());
    ASSERT_EQ(mkfifo((env.dir() + "/fifo.p12").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((env.dir() + "/dir.p12").c_str(), 0700), 0);
    // One byte over the reader's cap of 16 MiB, as a sparse file.
    const int big = open((env.dir() + "/big.p12").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(big, 0);
    ASSERT_EQ(ftruncate(big, (16 << 20) + 1), 0);
    close(big);

    const std::string wrong_password =
        "The password you have typed is incorrect. The file's password is the one "
        "its SIC name gives: nexal_certfile --password-for '" +
        name + "' prints it; the file may have been written for another SIC name than nexal_sic_name";
    const struct {
        const char *file;
        const char *sic_name;
        const char *why; // null: accepted
    } rows[] = {
        {"good.p12", name.c_str(), nullptr},
        {"missing.p12", name.c_str(), "No such file or directory"},
        {"dir.p12", name.c_str(), "not a regular file"},
        {"fifo.p12", name.c_str(), "not a regular file"},
        {"big.p12", name.c_str(), "larger than 16777216 bytes"},
        {"truncated.p12", name.c_str(), "Error decoding PKCS#12 file"},
        {"text.p12", name.c_str(), "Error decoding PKCS#12 file"},
        {"other-password.p12", name.c_str(), wrong_password.c_str()},
        // The file is sound, but its password is another name's.
        {"good.p12", "CN=gw-two.example.test",
         "The password you have typed is incorrect. The file's password is the one its SIC name gives: "
         "nexal_certfile --password-for 'CN=gw-two.example.test' prints it; the file may have been written "
         "for another SIC name than nexal_sic_name"},
        // The openssl tool's default export: a MAC the reader does not take.
        {"default.p12", name.c_str(),
         "Unexpected digest len 32: the file must have a SHA-1 MAC and 3DES or RC2 keys, as nexal_certfile "
         "and "
         "openssl pkcs12 -export -legacy write it"},
        {"nokey.p12", name.c_str(), "holds no private key with its certificate"},
        {"good.p12", "", "no SIC name to derive the file's password from"},
    };
    // One hand-over for every row: a refused file leaves it empty, whatever
    // an earlier row put there.
    NexalCheckedCert checked;
    for (const auto &row : rows) {
        std::string path, why = "untouched";
        const int rc =
            nexal_check_cert_file(env.get(), row.file, row.sic_name, &path, &why, nullptr, &checked);
        EXPECT_EQ(rc, row.why ? -1 : 0) << row.file;
        EXPECT_EQ(why, row.why ? row.why : "untouched") << row.file << " " << row.sic_name;
        // Named as the library opens it: under the environment's directory.
        EXPECT_EQ(path, env.dir() + "/" + row.file);
        EXPECT_EQ(checked.held(), !row.why) << row.file << " " << row.sic_name;
        EXPECT_EQ(checked.path, row.why ? "" : path);
        EXPECT_EQ(checked.sic_name, row.why ? "" : row.sic_name);
    }
}

// Without an environment a name resolves as a new environment's would:
// under NEXALDIR when that exists, else under the working directory.
TEST(SicIdCheckTest, CertificateFileWithoutEnvironmentResolvesAsNexalInitWould)
{
    const TempDir dir;
    write_cert_file(dir.path(), "own.p12", GlueCertFiles::get().sic.p12);
    const char *before = getenv("NEXALDIR");
    const std::string saved = before ? before : "";
    std::string path, why;
    setenv("NEXALDIR", dir.path().c_str(), 1);
    EXPECT_EQ(
        nexal_check_cert_file(nullptr, "own.p12", GlueCertFiles::get().sic.sic_name.c_str(), &path, &why), 0)
        << why;
    EXPECT_EQ(path, dir.file("own.p12"));
    setenv("NEXALDIR", dir.file("absent").c_str(), 1);
    EXPECT_EQ(nexal_check_cert_file(nullptr, "own.p12", "CN=a,O=b", &path, &why), -1);
    EXPECT_EQ(path, "./own.p12");
    if (before)
        setenv("NEXALDIR", saved.c_str(), 1);
    else
        unsetenv("NEXALDIR");
}

TEST(SicIdCheckTest, SicNamesMustBeDistinguishedNamesWithMoreThanTheirCn)
{
    const std::string cn_alone =
        "a CN alone: the library matches names without their CN, so it needs more (O=...)";
    const struct {
        std::string name;
        std::string why; // empty: accepted
    } rows[] = {
        {"CN=tarnwick,O=site", ""},
        {"cn=tarnwick,ou=logs,o=site", ""},
        {"CN=tarnwick", cn_alone},
        {"cn = tarnwick", cn_alone},
        {"tarnwick", "not a distinguished name"},
        {"", "no SIC name"},
        {"CN=tarnwick,O=" + std::string(250, 's'), "longer than 255 characters"},
        // The length first: the library refuses a longer name wherever it
        // takes one, a name it never matches by included.
        {std::string(256, 'n'), "longer than 255 characters"},
    };
    for (const auto &row : rows) {
        std::string why;
        EXPECT_EQ(nexal_check_sic_name(row.name.c_str(), &why), row.why.empty() ? 0 : -1) << row.name;
        EXPECT_EQ(why, row.why) << row.name;
    }
}

// Each rule of the local method's directory, named; the library's own
// check makes the method's definitions, so what passes here is taken there.
TEST(SicIdCheckTest, LocalDirectoryRulesAreNamed)
{
    const TempDir dir;
    const auto made = [&](const char *name, mode_t mode) {
        const std::string path = dir.file(name);
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    };
    const std::string plain = dir.write("plain", "");
    const struct {
        std::string dir;
        std::string why; // empty: accepted
    } rows[] = {
        {made("private", 0700), ""},
        {made("sticky", 01777), ""},
        {made("open", 0777), "writable by others without the sticky bit"},
        {"relative", "a relative path must begin with \"./\" or \"../\""},
        {dir.file("absent"), "No such file or directory"},
        {plain, "Not a directory"},
    };
    for (const auto &row : rows) {
        std::string why;
        EXPECT_EQ(nexal_check_local_dir(row.dir.c_str(), &why), row.why.empty() ? 0 : -1) << row.dir;
        EXPECT_EQ(why, row.why) << row.dir;
        sicLocal *defs = sicLocalInit(row.dir.c_str());
        EXPECT_EQ(defs != nullptr, row.why.empty()) << row.dir;
        sicLocalFree(defs);
    }
    if (geteuid() == 0) {
        const std::string others = made("others", 0700);
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
        std::string why;
        EXPECT_EQ(nexal_check_local_dir(others.c_str(), &why), -1);
        EXPECT_EQ(why, "owned by another user (neither this user nor root)");
    }
}

TEST(SicIdCheckTest, PutKeyFilesMustBeRegularFiles)
{
    const struct {
        const char *method;
        const char *file;
    } methods[] = {{"fwn1", "authkeys.C"}, {"ssl", "sslauthkeys.C"}, {"sslclear", "sslauthkeys.C"}};
    for (const auto &method : methods) {
        const struct {
            const char *kind;
            const char *why; // null: accepted
        } rows[] = {
            {"missing", "No such file or directory"},
            {"regular", nullptr},
            {"directory", "not a regular file"},
            {"fifo", "not a regular file"},
        };
        for (const auto &row : rows) {
            GlueEnv env;
            const std::string file = env.dir() + "/" + method.file;
            const std::string kind = row.kind;
            if (kind == "regular")
                write_cert_file(env.dir(), method.file, Bytes{'(', '\n', ')', '\n'});
            const int made = kind == "directory" ? mkdir(file.c_str(), 0700)
                             : kind == "fifo"    ? mkfifo(file.c_str(), 0600)
                                                 : 0;
            ASSERT_EQ(made, 0) << kind;
            std::string path, why;
            EXPECT_EQ(nexal_check_putkey_file(env.get(), method.method, &path, &why), row.why ? -1 : 0)
                << method.method << " " << row.kind;
            EXPECT_EQ(why, row.why ? row.why : "") << method.method << " " << row.kind;
            EXPECT_EQ(path, file);
        }
    }
    GlueEnv env;
    std::string why;
    EXPECT_EQ(nexal_check_putkey_file(env.get(), "sslca", nullptr, &why), -1);
    EXPECT_EQ(why, "no put-key file for this method");
}
