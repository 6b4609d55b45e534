/*
 * Tests reading and writing certificate revocation lists as files, using lists made by the openssl
 * tool. The suite builds one CA and two of its DER lists once, into a directory shared by all
 * tests, while each test writes into its own fresh TempDir. The tests cover byte-for-byte round
 * trips and the written file's mode, the per-CA file named from the issuer, and the refusal of
 * files that are not lists, with both the debug line and the reason a caller gets. They also cover
 * replacing a link at the target and the order in which management and per-CA copies are read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cert/crl/fwCRL.h"
#include "cert/dn/fwdn.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/internal/hvdir_state.h"
#include "sic/ica/sic_ica.h"
#include "sic/sic_lines_test_support.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "support/tool_files.h"

namespace {

// Two revocation lists of one CA made by the openssl tool, as DER: "ca"
// writes PEM only, so "crl" converts.
class IcaCrlFile : public testing::Test {
protected:
    // Runs once for the suite. It makes an EC P-256 key and a self-signed CA certificate valid for
    // one day, then two lists from the same database that differ only in their last-update time,
    // so both name the same issuer but their DER differs.
    static void SetUpTestSuite()
    {
        tool_ = new TempDir;
        const TempDir &d = *tool_;
        std::string key = d.file("ca.key");
        std::string cert = d.file("ca.pem");
        // The CA database holds one revoked entry, so each list carries one revocation.
        d.write("index.txt", "R\t301231000000Z\t250101000000Z\t1A2B\tunknown\t/CN=revoked\n");
        std::string cnf =
            d.write("ca.cnf", "[ca]\ndefault_ca = s\n[s]\ndatabase = " + d.file("index.txt") +
                                  "\ndefault_md = sha256\n[req]\ndistinguished_name = dn\n[dn]\n");
        CommandResult r = run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + key +
                              " 2>&1 && openssl req -x509 -new -config " + cnf + " -key " + key +
                              " -subj '/O=Tarn Vale/OU=Key Unit/CN=ica-one' -days 1 -out " + cert + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        for (int i = 0; i < 2; ++i) {
            std::string pem = d.file("crl" + std::to_string(i) + ".pem");
            r = run("openssl ca -gencrl -config " + cnf + " -cert " + cert + " -keyfile " + key +
                    " -crl_lastupdate 26010" + std::to_string(i + 1) +
                    "000000Z -crl_nextupdate 270101000000Z -out " + pem + " 2>&1");
            ASSERT_EQ(r.status, 0) << r.out;
            crl_[i] = tool_bytes("crl -in " + pem + " -outform DER");
            // A sanity bound that the tool produced a real list rather than an empty or truncated
            // file.
            ASSERT_GT(crl_[i].size(), 100u);
        }
        ASSERT_NE(crl_[0], crl_[1]);
    }
    static void TearDownTestSuite()
    {
        delete tool_;
        tool_ = nullptr;
    }

    // Shared by every test in the suite and freed in TearDownTestSuite; dir_, by contrast, is new
    // for each test.
    static inline TempDir *tool_ = nullptr;
    static inline Bytes crl_[2];
    TempDir dir_;
};

TEST_F(IcaCrlFile, ReadsAndWritesTheDerByteForByte)
{
    fwCRL *read = nullptr;
    ASSERT_EQ(fwca_read_crl_file(&read, write_file(dir_, "in.crl", crl_[0]).c_str()), 0);
    fwPKobjPtr<fwCRL> crl(read);
    ASSERT_NE(crl, nullptr);
    EXPECT_EQ(Bytes(crl->GetBuf(), crl->GetBuf() + crl->BufLen()), crl_[0]);

    // With umask 0 the mode seen is exactly the one the writer asks for, so the 0600 check tests
    // the code and not the surrounding mask; 022 is set afterwards.
    umask(0);
    const std::string out = dir_.file("out.crl");
    ASSERT_EQ(fwca_write_crl_file(crl.get(), out.c_str()), 0);
    EXPECT_EQ(read_file(out), crl_[0]);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Into the per-CA file of the issuer, and back by the CA's name.
    ASSERT_EQ(fwca_write_crl(crl.get(), dir_.path().c_str()), 0);
    // The name comes back in allocated memory that the caller frees; it is the same file
    // fwca_write_crl wrote from the list's issuer.
    char *name = fwca_create_crl_file_name(dir_.path().c_str(), crl->Issuer());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(read_file(name), crl_[0]);
    free(name);
    fwCRL *read_again = nullptr;
    ASSERT_EQ(fwca_read_crl(&read_again, dir_.path().c_str(), crl->Issuer()), 0);
    fwPKobjPtr<fwCRL> again(read_again);
    EXPECT_EQ(Bytes(again->GetBuf(), again->GetBuf() + again->BufLen()), crl_[0]);
    umask(022);

    // Nothing but the three files: no temporary file is left behind.
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) {
        (void)entry;
        ++files;
    }
    // The three files are in.crl, out.crl and the per-CA file.
    EXPECT_EQ(files, 3);
}

TEST_F(IcaCrlFile, FilesThatAreNoListAreRefused)
{
    const std::string sparse = dir_.file("huge.crl");
    // A sparse file one byte over 67108864, so the size limit is reached without writing 64 MiB of
    // data.
    ASSERT_EQ(run("truncate -s 67108865 " + sparse).status, 0);
    const std::string fifo = dir_.file("fifo.crl");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes cut(crl_[0].begin(), crl_[0].end() - 1);
    // line: the debug line; why: what a caller that names the file is told.
    struct Case {
        std::string path;
        const char *line;
        const char *why;
    } cases[] = {
        {dir_.write("empty.crl", ""), "fwca_read_crl_file: failed to rewind file", "empty"},
        {dir_.write("garbage.crl", "not a revocation list at all\n"),
         "fwca_read_crl_file: failed to create crl", "does not decode as a revocation list (DER or PEM)"},
        {write_file(dir_, "cut.crl", cut), "fwca_read_crl_file: failed to create crl",
         "does not decode as a revocation list (DER or PEM)"},
        {sparse, "fwca_read_crl_file: file too large", "larger than 67108864 bytes"},
        {dir_.file("missing.crl"), "fwca_read_crl_file: failed to open file", "missing"},
        {dir_.file("no/such/dir.crl"), "fwca_read_crl_file: failed to open file", "missing"},
        {dir_.path(), "fwca_read_crl_file: failed to open file", "not a regular file"},
        // Opening a FIFO would wait for a writer; it is refused at once.
        {fifo, "fwca_read_crl_file: failed to open file", "not a regular file"},
    };
    for (const Case &c : cases) {
        Lines lines;
        // The output pointer starts at a sentinel address that is not a list, so the check below
        // shows that a failed read leaves the caller's pointer unchanged.
        fwCRL *crl = reinterpret_cast<fwCRL *>(&lines);
        EXPECT_EQ(fwca_read_crl_file(&crl, c.path.c_str()), -1) << c.path;
        EXPECT_EQ(crl, reinterpret_cast<fwCRL *>(&lines)) << c.path;
        EXPECT_TRUE(lines.has(c.line)) << c.path;
        std::string why;
        // The _why variant must fail the same way and give its reason as text.
        EXPECT_EQ(fwca_read_crl_file_why(&crl, c.path.c_str(), &why), -1) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
    // A null output pointer, a null path and a null issuer are each refused, and crl stays null.
    EXPECT_EQ(fwca_read_crl_file(nullptr, sparse.c_str()), -1);
    fwCRL *crl = nullptr;
    EXPECT_EQ(fwca_read_crl_file(&crl, nullptr), -1);
    EXPECT_EQ(fwca_read_crl(&crl, dir_.path().c_str(), nullptr), -1);
    EXPECT_EQ(crl, nullptr);
}

TEST_F(IcaCrlFile, AFailedWriteLeavesTheOldFileAndLinksAreNotFollowed)
{
    fwCRL crl(crl_[0].data(), static_cast<unsigned>(crl_[0].size()));
    ASSERT_TRUE(crl.OK());
    {
        Lines lines;
        EXPECT_EQ(fwca_write_crl_file(&crl, dir_.file("no/such/dir.crl").c_str()), -1);
        EXPECT_TRUE(lines.has("fwca_write_crl_file: failed to open file"));
        EXPECT_EQ(fwca_write_crl_file(&crl, nullptr), -1);
        EXPECT_TRUE(lines.has("fwca_write_crl_file: no crl or file name"));
        // A directory of "conf" yields no file name, so the write is refused with the line below.
        EXPECT_EQ(fwca_write_crl(&crl, "conf"), -1);
        EXPECT_TRUE(lines.has("fwca_write_crl: no filename"));
    }
    // A link planted at the path is replaced, never written through.
    const std::string victim = dir_.write("victim", "keep me");
    const std::string path = dir_.file("ICA.crl");
    // A link at the target points to another file, which a writer that opened the path directly
    // would overwrite.
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    ASSERT_EQ(fwca_write_crl_file(&crl, path.c_str()), 0);
    EXPECT_EQ(read_file(victim), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    struct stat st;
    // lstat looks at the path itself, so a regular file here shows the link was replaced rather
    // than followed.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(path), crl_[0]);
}

TEST_F(IcaCrlFile, TheManagementCopyIsTriedFirst)
{
    // Clears the cached directory state so hvdir_init reads FWDIR afresh; the management copy is
    // then conf/ICA.crl under this test's directory.
    hvdir__reset();
    setenv("FWDIR", dir_.path().c_str(), 1);
    ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
    ASSERT_EQ(mkdir(dir_.file("conf").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir_.file("sic").c_str(), 0700), 0);
    const std::string sic = dir_.file("sic");
    // The per-CA file holds the second list and the management copy the first, so the DER returned
    // shows which file was read; both have the same issuer.
    fwCRL per_ca(crl_[1].data(), static_cast<unsigned>(crl_[1].size()));
    ASSERT_EQ(fwca_write_crl(&per_ca, sic.c_str()), 0);
    const fwDN *ca = per_ca.Issuer();
    const std::string mgmt = write_file(dir_, "conf/ICA.crl", crl_[0]);

    auto read = [&](const char *dir, Lines &lines) {
        fwCRL *got = nullptr;
        int rc = fwca_read_internal_crl(&got, dir, ca);
        fwPKobjPtr<fwCRL> crl(got);
        Bytes der = crl ? Bytes(crl->GetBuf(), crl->GetBuf() + crl->BufLen()) : Bytes();
        // A list is returned exactly when the call reports success.
        EXPECT_EQ(rc == 0, !der.empty());
        EXPECT_TRUE(lines.has(rc == 0 ? "fwca_read_internal_crl: read crl successfully"
                                      : "fwca_read_internal_crl: failed"));
        return der;
    };
    {
        Lines lines;
        EXPECT_EQ(read(sic.c_str(), lines), crl_[0]);
        EXPECT_FALSE(lines.has("cannot read crl from mgmt file"));
    }
    ASSERT_EQ(unlink(mgmt.c_str()), 0);
    {
        Lines lines;
        EXPECT_EQ(read(sic.c_str(), lines), crl_[1]);
        EXPECT_TRUE(lines.has("fwca_read_internal_crl: cannot read crl from mgmt file"));
        EXPECT_TRUE(lines.has("fwca_read_internal_crl: trying to read crl from sic file"));
    }
    {
        Lines lines;
        // With no directory there is nothing to fall back to once the management copy is gone.
        EXPECT_EQ(read(nullptr, lines), Bytes());
        EXPECT_FALSE(lines.has("trying to read crl from sic file"));
    }
    // Restores the environment and directory state so later tests do not see this FWDIR.
    unsetenv("FWDIR");
    hvdir__reset();
}

} // namespace
