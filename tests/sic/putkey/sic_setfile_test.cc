#include "sic/putkey/sic_setfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/set/FwAtom.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "base/util/planted_files.h"
#include "base/util/secret_bytes.h"
#include "crypto/dh/dhkey.h"
#include "runtime/os/os_hvdir.h"
#include "sic/peer/fwpeer.h"
#include "sic/putkey/internal/putkey_internal.h"
#include "sic/sic_lines_test_support.h"
#include "sic/sic_peer_test_support.h"
#include "support/secret_watch.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

int fixed_pcode(unsigned char *code, int len)
{
    for (int i = 0; i < len; ++i)
        code[i] = static_cast<unsigned char>(0xa1 + i);
    return 0;
}

// The stored hex form of a byte string: last byte first.
std::string stored_hex(const std::string &bytes)
{
    std::string hex;
    char pair[3];
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
        snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(*it));
        hex += pair;
    }
    return hex;
}

fwset *record_with(const char *password, const char *key, const char *hash)
{
    fwset *r = fwobj_newlist();
    if (password)
        fwobj_putbinary(r, "password", reinterpret_cast<const unsigned char *>(password),
                        static_cast<int>(strlen(password)));
    if (key)
        fwobj_putbinary(r, "key", reinterpret_cast<const unsigned char *>(key),
                        static_cast<int>(strlen(key)));
    if (hash)
        fwobj_put(r, "hash", hash);
    return r;
}

// A record as record_with makes it, with an inner object holding value.
fwset *record_with_inner(const char *password, const char *key, const char *hash, const char *value)
{
    fwset *r = record_with(password, key, hash);
    fwset *inner = fwobj_newlist();
    fwobj_putbinary(inner, "value", reinterpret_cast<const unsigned char *>(value),
                    static_cast<int>(strlen(value)));
    fwobj_putobj(r, "inner", inner);
    return r;
}

// Puts the process's temporary directory, where counters are made, back as
// it was: other tests must not find it pointing at a removed directory.
class KeepTempDir {
public:
    KeepTempDir()
    {
        const char *dir = _get_hv_temp_dir();
        saved_ = dir ? dir : "";
    }
    ~KeepTempDir()
    {
        if (!saved_.empty())
            set_hv_temp_dir(saved_.c_str());
    }

private:
    std::string saved_;
};

class PutKey : public testing::Test {
protected:
    void SetUp() override
    {
        set_hv_temp_dir(dir.path().c_str());
        sic_putkey__set_pcode_source(fixed_pcode);
        path = dir.file("fwn1.key");
        h = sicSetFile_Init(path.c_str());
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override
    {
        sicSetFile_Free(h);
        sic_putkey__set_pcode_source(nullptr);
    }
    KeepTempDir keep;
    TempDir dir;
    std::string path;
    SicSetFile *h = nullptr;
};

// Runs body in a child process; its exit status.
template <typename Body> int in_child(Body body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes one record through a handle of its own, as another process of the
// machine would.
int write_elsewhere(const std::string &path, const char *name)
{
    return in_child([&] {
        SicSetFile *other = sicSetFile_Init(path.c_str());
        int rc = sic_write_kobj(other, name, record_with("x", nullptr, nullptr));
        sicSetFile_Free(other);
        return rc == 0 ? 0 : 1;
    });
}

TEST_F(PutKey, WritesTheFileByteForByte)
{
    EXPECT_EQ(sic_get_kobj(h, "10.0.0.1"), nullptr);
    EXPECT_EQ(sic_get_password(h, "10.0.0.1"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_EQ(sic_fwa1_set_password(h, "secret", "10.0.0.1"), 0);
    EXPECT_EQ(read_text_file(path), "(\n"
                                    "\t:10.0.0.1 (\n"
                                    "\t\t:password (40837c015811)\n"
                                    "\t)\n"
                                    "\t:pcode (a6a5a4a3a2a1)\n"
                                    ")\n");
    SicSetFile *again = sicSetFile_Init(path.c_str());
    EXPECT_STREQ(sic_get_password(again, "10.0.0.1"), "secret");
    sicSetFile_Free(again);
}

TEST_F(PutKey, SecretsAreScrambledInTheFileAndTheHashIsNot)
{
    ASSERT_EQ(
        sic_write_kobj(h, "peer", record_with_inner("pass-word", "key-bytes", "0a1b2c3d4e5f", "deep-value")),
        0);

    std::string text = read_text_file(path);
    for (const char *plain : {"pass-word", "key-bytes", "deep-value"})
        EXPECT_EQ(text.find(stored_hex(plain)), std::string::npos) << plain;
    EXPECT_NE(text.find(":hash (0a1b2c3d4e5f)"), std::string::npos);

    SicSetFile *again = sicSetFile_Init(path.c_str());
    unsigned char key[32] = {};
    EXPECT_EQ(sic_get_authkey(again, "peer", key, sizeof key), 9);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(key), 9), "key-bytes");
    EXPECT_EQ(sic_has_authkey(again, "peer"), 1);
    EXPECT_EQ(sic_has_authkey(again, "nobody"), 0);
    EXPECT_EQ(sic_get_authkey(again, "nobody", key, sizeof key), -1);
    unsigned char value[16] = {};
    EXPECT_EQ(fwobj_getbinary(fwobj_getobj(sic_get_kobj(again, "peer"), "inner", 0), "value", value, 16), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(value), 10), "deep-value");
    EXPECT_STREQ(sic_get_kobj_hash(again, "peer"), "0a1b2c3d4e5f");
    sicSetFile_Free(again);
}

// The password as sic_get_password hands it out, or "<none>"; taken into a
// holder it must be the same text, with its NUL.
std::string password_of(SicSetFile *h, const char *name)
{
    const char *shared = sic_get_password(h, name);
    const std::string text = shared ? shared : "<none>";
    hvSecret held(3);
    if (sic_putkey__password_into(h, name, held) != 0) {
        EXPECT_TRUE(held.empty());
        EXPECT_EQ(text, "<none>");
        return text;
    }
    EXPECT_EQ(std::string(held.chars(), held.size()), text + '\0');
    return text;
}

TEST_F(PutKey, PasswordsAreCutTo19AndFallBackToTheOwnRecord)
{
    ASSERT_EQ(sic_fwa1_set_password(h, "abcdefghijklmnopqrstuvwxy", "peer"), 0);
    EXPECT_EQ(password_of(h, "peer"), "abcdefghijklmnopqrs");

    // Without a record the own record's password answers, and without that
    // nothing does.
    EXPECT_EQ(password_of(h, "stranger"), "<none>");
    h->make_mine = [](void *) { return fwobj_newlist(); };
    ASSERT_EQ(sic_fwa1_set_password(h, "own-secret", nullptr), 0);
    EXPECT_EQ(password_of(h, "stranger"), "own-secret");
    EXPECT_EQ(password_of(h, "peer"), "abcdefghijklmnopqrs");
}

// The scrambled texts of the secret members in a file's text.
std::vector<std::string> scrambled_texts(const std::string &text)
{
    std::vector<std::string> found;
    const std::regex member(":(password|key|value) \\(([0-9a-f]+)\\)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), member); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[2]);
    return found;
}

// Secret values are secure atoms wherever the library holds them, so that
// their texts are wiped when the last set lets them go: the cache's plain
// values, whether a caller put them plain or the file was read, and the
// scrambled texts, both of the copy written and as parsed from the file.
// The file's text goes out through a stream buffer that goes wiped.
TEST_F(PutKey, SecretValuesAreHeldAsSecureAtoms)
{
    ASSERT_EQ(
        sic_write_kobj(h, "peer", record_with_inner("pass-word-7", "key-bytes-7", "77", "deep-value-7")), 0);
    const auto plain_values_secure = [](SicSetFile *file) {
        fwset *peer = sic_get_kobj(file, "peer");
        return FwAtom(fwobj_get(peer, "password")).IsSecure() && FwAtom(fwobj_get(peer, "key")).IsSecure() &&
               FwAtom(fwobj_get(fwobj_getobj(peer, "inner", 0), "value")).IsSecure();
    };
    EXPECT_TRUE(plain_values_secure(h)) << "put plain by the caller";

    // Held here, a scrambled text outlives the sets that use it. "secret"
    // scrambled with the fixed code, as the file byte for byte has it: a
    // text the file did not hold before this write.
    FwAtom written("40837c015811");
    ASSERT_FALSE(written.IsSecure());
    {
        SecretWatch watch;
        ASSERT_EQ(sic_fwa1_set_password(h, "secret", "10.0.0.1"), 0);
        EXPECT_EQ(watch.count(BUFSIZ), 1u) << "the stream buffer";
        EXPECT_EQ(watch.unwiped(BUFSIZ), 0u);
    }
    EXPECT_NE(read_text_file(path).find(":password (40837c015811)"), std::string::npos);
    EXPECT_TRUE(written.IsSecure()) << "the copy written";

    // The text itself waits in the wiped buffer: a writer that leaves the
    // file's text in the stream finds it in the storage the watch sees go,
    // wiped, and not in a buffer the stream made of its own. (glibc keeps
    // a stream's buffer and its pending text in the FILE's _IO_ fields.)
    struct Pending {
        fwset *set;
        const char *buffer = nullptr;
        std::string text;
    } pending{sicSetFile_Get(h, 0), nullptr, {}};
    const auto leave_in_stream = [](FILE *fp, const void *ctx) {
        auto *p = static_cast<Pending *>(const_cast<void *>(ctx));
        const bool ok = sio_write(fp, p->set) >= 0;
        p->buffer = fp->_IO_buf_base;
        p->text.assign(fp->_IO_write_base, fp->_IO_write_ptr);
        return ok;
    };
    {
        SecretWatch watch;
        ASSERT_EQ(sic_replace_file(dir.file("copy.key").c_str(), leave_in_stream, &pending, nullptr), 0);
        ASSERT_FALSE(pending.text.empty());
        EXPECT_EQ(pending.text, read_text_file(dir.file("copy.key"))) << "the whole text, not yet flushed";
        EXPECT_TRUE(watch.went_wiped(pending.buffer, BUFSIZ)) << "the stream's buffer is the watched one";
    }

    // The peer's scrambled texts, unmarked while no set holds them.
    sicSetFile_Reload(h);
    std::vector<FwAtom> parsed;
    for (const std::string &text : scrambled_texts(read_text_file(path)))
        if (text != "40837c015811")
            parsed.emplace_back(text.c_str());
    ASSERT_EQ(parsed.size(), 3u);
    for (const FwAtom &atom : parsed)
        ASSERT_FALSE(atom.IsSecure());
    SicSetFile *again = sicSetFile_Init(path.c_str());
    EXPECT_TRUE(plain_values_secure(again)) << "read from the file";
    for (const FwAtom &atom : parsed)
        EXPECT_TRUE(atom.IsSecure()) << "parsed from the file: " << static_cast<const char *>(atom);
    sicSetFile_Free(again);
}

TEST_F(PutKey, AuthkeyIsUpdatedWhenBothHashesAgree)
{
    struct Case {
        const char *peer_hash;
        const char *my_hash;
        int updated;
    } cases[] = {
        {"aa", "aa", 1}, {"aa", "bb", 0}, {nullptr, "aa", 0}, {"aa", nullptr, 0}, {nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(sic_write_kobj(h, "peer", record_with(nullptr, "k", c.peer_hash)), 0);
        ASSERT_EQ(sic_write_kobj(h, SIC_MY_RECORD, record_with(nullptr, nullptr, c.my_hash)), 0);
        EXPECT_EQ(authkey_is_updated(h, "peer"), c.updated)
            << (c.peer_hash ? c.peer_hash : "-") << " " << (c.my_hash ? c.my_hash : "-");
    }
}

TEST_F(PutKey, TheOwnKeyIsMadeOnceByTheCreator)
{
    EXPECT_EQ(sic_get_my_authkey(h), nullptr);
    static int made;
    made = 0;
    h->make_mine = [](void *) {
        ++made;
        fwset *mine = fwobj_newlist();
        hvDhKey *key = DhKey_create(nullptr, 0);
        fwobj_putobj(mine, "", DhKey_toset(key));
        DhKey_destroy(key);
        return mine;
    };
    hvDhKey *key = sic_get_my_DhKey(h);
    ASSERT_NE(key, nullptr);
    std::string hash = DhKey_gethash(key);
    DhKey_destroy(key);
    EXPECT_EQ(made, 1);

    // Another handle finds the stored key; no second one is made.
    SicSetFile *again = sicSetFile_Init(path.c_str());
    again->make_mine = h->make_mine;
    key = sic_get_my_DhKey(again);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(DhKey_gethash(key), hash);
    DhKey_destroy(key);
    sicSetFile_Free(again);
    EXPECT_EQ(made, 1);
}

TEST_F(PutKey, TheFirstAddressWithARecordNamesThePeer)
{
    ASSERT_EQ(sic_fwa1_set_password(h, "pw", "10.0.0.2"), 0);
    FwPeer *peer = FwPeer_create();
    inx_addr_hvt addrs[] = {v4("10.0.0.1"), v4("10.0.0.2"), v4("10.0.0.3")};
    peer = FwPeer_set_ips(peer, addrs, 3);
    EXPECT_STREQ(sic_fwa1_peername(h, peer), "10.0.0.2");

    // Later calls answer from the peer record, without the file.
    std::filesystem::remove(path);
    sicSetFile_Reload(h);
    EXPECT_STREQ(sic_fwa1_peername(h, peer), "10.0.0.2");

    FwPeer *stranger = FwPeer_create();
    stranger = FwPeer_set_ips(stranger, addrs, 1);
    EXPECT_EQ(sic_fwa1_peername(h, stranger), nullptr);
    EXPECT_STREQ(getFwPeer_fwa1name(stranger), "");
    FwPeer_destroy(stranger);
    FwPeer_destroy(peer);
}

TEST_F(PutKey, AnotherProcessesWriteIsSeenAndTheOwnIsNotReread)
{
    fwset *before = sicSetFile_Get(h, 0);
    ASSERT_EQ(write_elsewhere(path, "theirs"), 0);
    EXPECT_NE(sic_get_kobj(h, "theirs"), nullptr);

    ASSERT_EQ(sic_write_kobj(h, "mine", record_with("y", nullptr, nullptr)), 0);
    fwset *after_write = sicSetFile_Get(h, 0);
    EXPECT_NE(after_write, before);
    EXPECT_EQ(sicSetFile_Get(h, 0), after_write);
    EXPECT_NE(sic_get_kobj(h, "theirs"), nullptr);
}

TEST_F(PutKey, AWriteAfterAnotherProcessWroteKeepsBothRecords)
{
    ASSERT_EQ(sic_write_kobj(h, "first", record_with("a", nullptr, nullptr)), 0);
    ASSERT_EQ(write_elsewhere(path, "theirs"), 0);
    ASSERT_EQ(sic_write_kobj(h, "mine", record_with("b", nullptr, nullptr)), 0);

    SicSetFile *fresh = sicSetFile_Init(path.c_str());
    for (const char *name : {"first", "theirs", "mine"})
        EXPECT_NE(sic_get_kobj(fresh, name), nullptr) << name;
    sicSetFile_Free(fresh);
}

TEST_F(PutKey, AFileReplacedWithoutTheCounterMovingIsReadAgain)
{
    ASSERT_EQ(sic_write_kobj(h, "old", record_with("a", nullptr, nullptr)), 0);
    // As after the counter's owner went and a new counter began again:
    // the file changed, the counter says nothing.
    std::string replaced = path + ".new";
    std::ofstream(replaced) << "(\n\t:new (\n\t\t:hash (cafe)\n\t)\n)\n";
    std::filesystem::rename(replaced, path);
    EXPECT_STREQ(sic_get_kobj_hash(h, "new"), "cafe");
    EXPECT_EQ(sic_get_kobj(h, "old"), nullptr);
}

TEST_F(PutKey, AFailedWriteKeepsTheOldFileAndDropsTheCache)
{
    ASSERT_EQ(sic_write_kobj(h, "old", record_with("a", nullptr, nullptr)), 0);
    const std::string old_text = read_text_file(path);
    // Root writes into any directory, so the failure comes from a file size
    // limit instead of the directory's mode.
    int status = in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        int bits = 0;
        std::string why;
        bits |= sic_write_kobj(h, "new", record_with("b", nullptr, nullptr), &why) == -1 ? 1 : 0;
        bits |= h->set == nullptr ? 2 : 0;
        bits |= sic_get_kobj(h, "new") == nullptr && sic_get_kobj(h, "old") != nullptr ? 4 : 0;
        // The caller is told the file, the new file the system refused and
        // its reason.
        const std::string said =
            "nothing written to " + path + ": cannot write the new file " + path + ".tmp.";
        const std::string reason = ": File too large";
        bits |= why.rfind(said, 0) == 0 && why.size() == said.size() + 12 + reason.size() &&
                        why.compare(said.size() + 12, std::string::npos, reason) == 0
                    ? 8
                    : 0;
        return bits;
    });
    EXPECT_EQ(status, 15);
    EXPECT_EQ(read_text_file(path), old_text);
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("fwn1.key."), std::string::npos) << entry.path();
}

TEST_F(PutKey, TheFileIsPrivateAndPlantedLinksAreNotFollowed)
{
    const std::string victim = dir.file("victim");
    std::ofstream(victim) << "untouched";
    std::filesystem::create_symlink(victim, path + ".tmp");
    mode_t old_mask = umask(0);
    int rc = sic_write_kobj(h, "peer", record_with("a", nullptr, nullptr));
    umask(old_mask);
    ASSERT_EQ(rc, 0);

    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_text_file(victim), "untouched");
}

// A file that does not parse is named, without debugging, with the line and
// the parser's text; the text it stopped at may be a secret and is not shown.
TEST_F(PutKey, AFileThatDoesNotParseIsNamedWithItsParseError)
{
    ASSERT_EQ(sic_write_kobj(h, "peer", record_with("supersecretvalue", nullptr, "cafe")), 0);
    const std::string good = read_text_file(path);
    std::string flipped = good;
    flipped[flipped.find("peer")] = ')';
    struct Case {
        const char *name;
        std::string text;
        const char *reason;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), ": Unexpected EOF"},
        {"emptied", "", ": empty file"},
        {"flipped", flipped, "line 2: Not in Scope"},
        {"quoting a secret", "(\n\t:peer (\n\t\t:password supersecretvalue ]] (\n", "line 3: Not in Scope"},
    };
    for (const Case &c : cases) {
        std::ofstream(path, std::ios::trunc) << c.text;
        ShownLines shown;
        EXPECT_EQ(sic_get_kobj(h, "peer"), nullptr) << c.name;
        EXPECT_TRUE(shown.has_all({"sicSetFile_Get: " + path + " does not parse", c.reason}))
            << c.name << ":\n"
            << shown.text();
        EXPECT_EQ(shown.text().find("supersecretvalue"), std::string::npos) << c.name;
        // Told once, not at every look-up of the unchanged file.
        EXPECT_EQ(sic_get_kobj(h, "peer"), nullptr) << c.name;
        EXPECT_EQ(shown.count("does not parse"), 1) << shown.text();
    }
}

// A FIFO, a directory or an oversized file under the file's name is refused
// at once and named without debugging; the methods see an empty file.
TEST_F(PutKey, WhatIsNotARegularFileWithinTheCapIsRefusedAtOnce)
{
    for (const PlantedCase &c : planted_cases()) {
        std::filesystem::remove_all(path);
        ASSERT_TRUE(plant(c.kind, path, size_t(4) << 20)) << c.name;
        ShownLines shown;
        EXPECT_EQ(sic_get_kobj(h, "peer"), nullptr) << c.name;
        EXPECT_EQ(sic_get_password(h, "peer"), nullptr) << c.name;
        EXPECT_TRUE(shown.has_all({"Error opening file " + path + ": ", c.reason})) << c.name << ":\n"
                                                                                    << shown.text();
        // A forced read of the same file, as a write makes, does not tell it again.
        EXPECT_NE(sicSetFile_Get(h, 1), nullptr) << c.name;
        EXPECT_EQ(shown.count("Error opening file "), 1) << c.name << ":\n" << shown.text();
    }
}

// What is under a name: its type, and a regular file's bytes.
std::string what_is_at(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    if (!S_ISREG(st.st_mode))
        return "mode " + std::to_string(st.st_mode & S_IFMT);
    return "file " + read_text_file(path);
}

// A file the load refused or could not parse holds records the handle never
// saw: no writer may replace it with what it read. A missing or zero-byte
// file holds nothing to lose and is written.
TEST_F(PutKey, AWriteLeavesAFileItCouldNotReadWholeAsItIs)
{
    ASSERT_EQ(sic_write_kobj(h, "10.0.0.1", record_with("first", nullptr, "aa")), 0);
    ASSERT_EQ(sic_write_kobj(h, "10.0.0.2", record_with("second", nullptr, "bb")), 0);
    const std::string good = read_text_file(path);
    struct Case {
        const char *name;
        std::function<bool()> make;
        const char *reason; // null: the write goes ahead
    };
    std::vector<Case> cases = {
        {"truncated", [&] { return bool(std::ofstream(path) << good.substr(0, good.size() - 4)); },
         "does not parse: "},
        {"a flipped byte",
         [&] {
             std::string flipped = good;
             flipped[flipped.find("10.0.0.2")] = ')';
             return bool(std::ofstream(path) << flipped);
         },
         "does not parse: line 7: Not in Scope"},
        {"missing", [] { return true; }, nullptr},
        {"zero bytes", [&] { return bool(std::ofstream(path)); }, nullptr},
    };
    for (const PlantedCase &c : planted_cases())
        cases.push_back(
            {c.name, [&, kind = c.kind] { return plant(kind, path, size_t(4) << 20); }, c.reason});
    h->make_mine = [](void *) {
        fwset *key = fwobj_newlist();
        fwobj_put(key, "public", "0102");
        fwset *mine = record_with(nullptr, nullptr, "cc");
        fwobj_putobj(mine, "", key);
        return mine;
    };
    // Each way the methods and the put-key tool write, and the record each
    // stores.
    const struct {
        const char *name;
        const char *record;
        std::function<bool(SicSetFile *)> write;
    } writers[] = {
        {"a record", "10.0.0.3",
         [](SicSetFile *f) {
             return sic_write_kobj(f, "10.0.0.3", record_with("x", nullptr, nullptr)) == 0;
         }},
        {"a password", "10.0.0.3",
         [](SicSetFile *f) { return sic_fwa1_set_password(f, "pw", "10.0.0.3") == 0; }},
        {"the own record", SIC_MY_RECORD, [](SicSetFile *f) { return sic_get_my_authkey(f) != nullptr; }},
    };
    for (const Case &c : cases) {
        for (const auto &w : writers) {
            const std::string what = std::string(c.name) + ", " + w.name;
            std::filesystem::remove_all(path);
            ASSERT_TRUE(c.make()) << what;
            const std::string before = what_is_at(path);
            ShownLines shown;
            const bool written = w.write(h);
            if (!c.reason) {
                EXPECT_TRUE(written) << what << ":\n" << shown.text();
                EXPECT_EQ(shown.count("sic_write_kobj"), 0) << what << ":\n" << shown.text();
                SicSetFile *fresh = sicSetFile_Init(path.c_str());
                EXPECT_NE(sic_get_kobj(fresh, w.record), nullptr) << what;
                sicSetFile_Free(fresh);
                continue;
            }
            EXPECT_FALSE(written) << what;
            EXPECT_EQ(what_is_at(path), before) << what;
            EXPECT_TRUE(shown.has_all({"sic_write_kobj: nothing written to " + path + ": ", c.reason}))
                << what << ":\n"
                << shown.text();
            EXPECT_EQ(shown.count("sic_write_kobj"), 1) << what << ":\n" << shown.text();
        }
    }
}

TEST(PutKeyCounter, WithoutACounterTheHandleStillWorks)
{
    KeepTempDir keep;
    TempDir dir;
    struct Case {
        std::string temp_dir; // where counters are made
        std::string path;
    } cases[] = {
        {dir.file("missing"), dir.file("k")},
        {dir.path(),
         dir.path() + "/" + std::string(1100, 'd').insert(200, "/").insert(400, "/") + "/../../../k"},
    };
    for (const Case &c : cases) {
        set_hv_temp_dir(c.temp_dir.c_str());
        Lines lines;
        SicSetFile *h = sicSetFile_Init(c.path.c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->version, nullptr);
        EXPECT_TRUE(lines.has("init_version_mem: could not initialize version mem."));
        sicSetFile_Free(h);
    }
    set_hv_temp_dir(cases[0].temp_dir.c_str());
    SicSetFile *h = sicSetFile_Init(cases[0].path.c_str());
    ASSERT_EQ(h->version, nullptr);
    EXPECT_EQ(sic_write_kobj(h, "peer", record_with("a", nullptr, nullptr)), 0);
    EXPECT_NE(sic_get_kobj(h, "peer"), nullptr);
    sicSetFile_Free(h);
}

} // namespace
