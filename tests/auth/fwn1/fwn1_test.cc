// The fwn1 method: its signature function, the control-key exchange and
// its message names, the own authentication name, and both handlers
// between two connections over loopback and against a scripted peer.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>

#include "auth/frame/frame_test_support.h"
#include "auth/fwn1/fwn1_test_support.h"
#include "auth/fwn1/internal/fwn1_internal.h"
#include "base/set/sio.h"
#include "crypto/md/hv_md.h"
#include "runtime/resolve/host_names.h"
#include "sic/putkey/shared_password_buffer.h"
#include "sic/settings/sic_settings.h"
#include "sic/sic_lines_test_support.h"
#include "support/scratch_registry.h"
#include "support/secret_watch.h"
#include "support/temp_dir.h"

namespace {

std::string hex8(const unsigned char *b)
{
    return hex(b, FWA1_SIGN_LEN);
}

TEST(Fwa1SignBuf, SignsTheJoinedBytesUpToTheirLimit)
{
    unsigned char high[FWA1_SIGN_LEN], low[FWA1_SIGN_LEN];
    ASSERT_EQ(fwa1_sign_buf("abc", 3, "", 0, high, low), 0);
    EXPECT_EQ(hex8(low), "900150983cd24fb0");
    EXPECT_EQ(hex8(high), "d6963f7d28e17f72");
    // Where the bytes are split does not matter.
    unsigned char split[FWA1_SIGN_LEN];
    ASSERT_EQ(fwa1_sign_buf("a", 1, "bc", 2, nullptr, split), 0);
    EXPECT_EQ(hex8(split), "900150983cd24fb0");

    const std::string first(1000, 'p');
    struct Case {
        int second_len;
        int rc;
    } cases[] = {{24, 0}, {25, -1}, {-1, -1}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.second_len);
        const std::string second(size_t(std::max(0, tc.second_len)), 's');
        unsigned char got[FWA1_SIGN_LEN] = {};
        ASSERT_EQ(fwa1_sign_buf(first.data(), 1000, second.data(), tc.second_len, nullptr, got), tc.rc);
        if (tc.rc == 0) {
            unsigned char md5[16];
            const std::string all = first + second;
            ASSERT_EQ(hv_md_hashbuf(all.data(), unsigned(all.size()), md5, sizeof md5, FW_MD_MD5), 16);
            EXPECT_EQ(hex8(got), hex8(md5));
        }
    }
}

TEST(Fwn1Compare, EqualOnlyWhenEveryByteIs)
{
    const unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char b[8];
    memcpy(b, a, 8);
    EXPECT_TRUE(fwn1__same(a, b, 8));
    for (int i : {0, 7}) {
        b[i] ^= 0x01;
        EXPECT_FALSE(fwn1__same(a, b, 8)) << i;
        b[i] ^= 0x01;
    }
}

TEST(Fwn1Putkey, WithoutAHandleNothingIsStored)
{
    Lines lines;
    EXPECT_EQ(fwn1_putkey(nullptr, "10.0.0.2", "pw"), -1);
    EXPECT_TRUE(lines.has("fwa1_putkey: no sicSetFile"));
    EXPECT_EQ(fwa1_set_my_auth_name(nullptr, "10.0.0.2"), -1);
    EXPECT_TRUE(lines.has("set_my_auth_name: no sicSetFile"));
}

// Two keys files, one per end, each naming the other end by its loopback
// address.
class Fwn1Test : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The random generator keeps its seed in the registry.
        reset_reg_sic_cache();
        ASSERT_EQ(registry.start(), 0);
        client_keys = sicFwn1_Init(dir.file("client.C").c_str(), nullptr, nullptr);
        server_keys = sicFwn1_Init(dir.file("server.C").c_str(), nullptr, nullptr);
        ASSERT_NE(client_keys, nullptr);
        ASSERT_NE(server_keys, nullptr);
        // Each end tells the other this address in the address exchange.
        sic_set_my_name(htonl(INADDR_LOOPBACK));
    }
    void TearDown() override
    {
        FrameTest::TearDown();
        sicSetFile_fwn1Free(client_keys);
        sicSetFile_fwn1Free(server_keys);
        reset_reg_sic_cache();
        registry.stop();
    }

    void put_passwords(const char *client_pw, const char *server_pw)
    {
        ASSERT_EQ(fwn1_putkey(client_keys, kLoopbackName, client_pw), 0);
        ASSERT_EQ(fwn1_putkey(server_keys, kLoopbackName, server_pw), 0);
    }

    static std::string key_of(SicSetFile *keys)
    {
        unsigned char key[FWN1_KEY_MAX];
        const int n = sic_get_authkey(keys, kLoopbackName, key, sizeof key);
        return n > 0 ? std::string(reinterpret_cast<char *>(key), size_t(n)) : std::string();
    }

    // How every run must end: success leaves no error; a failure
    // records one of the channel's or the methods' codes.
    static void expect_outcome(const MethodRun &run, bool returned, int error)
    {
        EXPECT_EQ(run.returned, returned);
        EXPECT_EQ(run.error, error) << run.message;
        if (!returned) {
            EXPECT_TRUE((run.error >= 101 && run.error <= 149) || (run.error >= 300 && run.error <= 329));
        }
    }

    // Both ends as an older peer's, each failing with the error.
    void run_older_pair_failing(int error)
    {
        MethodRun client{as_older_peer<auth_fwn1_clnt_handler>, client_keys};
        MethodRun server{as_older_peer<auth_fwn1_srv_handler>, server_keys};
        client.peer_version = server.peer_version = 0x4FFFFFFF;
        run_pair(&client, &server);
        expect_outcome(client, false, error);
        expect_outcome(server, false, error);
    }

    // The control-key message from the client's file to the server, under
    // another set name, signed with the password.
    fwset *init_named(const char *name, const std::string &password, const std::string &pad = "")
    {
        fwset *made = fwa1_make_init_message(client_keys, "10.9.9.9", kLoopbackName);
        EXPECT_NE(made, nullptr);
        fwset *msg = fwobj_new(name);
        fwobj_putobj(msg, "mykey", fwobj_copy(fwobj_getobj(made, "mykey", 0)));
        fwobj_destroy(made);
        if (!pad.empty())
            fwobj_put(msg, "pad", pad.c_str());
        // The signature over password and compact text, by the digest
        // itself, so that only the method's own rules can refuse it.
        std::string text = sio_swrite(nullptr, 0, msg);
        std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
        const std::string all = password + text;
        unsigned char md5[16];
        EXPECT_EQ(hv_md_hashbuf(all.data(), unsigned(all.size()), md5, sizeof md5, FW_MD_MD5), 16);
        fwobj_putbinary(msg, "sign", md5, FWA1_SIGN_LEN);
        return msg;
    }

    ScratchRegistry registry;
    TempDir dir;
    SicSetFile *client_keys = nullptr;
    SicSetFile *server_keys = nullptr;
};

TEST_F(Fwn1Test, TheOwnNameIsADottedAddress)
{
    Lines lines;
    struct Case {
        const char *name;
        int rc;
    } cases[] = {{"10.1.2.3", 0}, {"not-an-address", -1}, {"255.255.255.255", -1}, {nullptr, 0}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name ? tc.name : "(null)");
        ASSERT_EQ(fwa1_set_my_auth_name(client_keys, "10.0.0.7"), 0);
        EXPECT_EQ(fwa1_set_my_auth_name(client_keys, tc.name), tc.rc);
        const char *stored = fwa1_my_auth_name(client_keys);
        const char *want = tc.rc == 0 ? tc.name : "10.0.0.7";
        EXPECT_STREQ(stored, want);
        if (tc.rc < 0) {
            EXPECT_TRUE(lines.has(std::string(tc.name) + ": Badly formed IP address"));
        }
    }
    // Without a stored name the host's own address stands in.
    const char *fallback = fwa1_my_auth_name_myaddrs(client_keys);
    if (fallback) {
        EXPECT_NE(HV_IpStringToIpAddr(fallback), UINT32_MAX);
    }
    ASSERT_EQ(fwa1_set_my_auth_name(client_keys, "10.4.5.6"), 0);
    EXPECT_STREQ(fwa1_my_auth_name_myaddrs(client_keys), "10.4.5.6");
}

// The control-key message's name only has to begin with "init"; the
// challenge and the answer must be unnamed.
TEST_F(Fwn1Test, MessageNamesMatchAsTheirKindAsks)
{
    put_passwords("otp-one", "otp-one");
    struct Case {
        const char *name;
        int rc;
    } cases[] = {{"init", 0}, {"init-2", 0}, {"ini", -1}, {"", -1}, {"INIT", -1}, {"xinit", -1}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        ASSERT_EQ(fwn1_putkey(server_keys, kLoopbackName, "otp-one"), 0);
        fwset *msg = init_named(tc.name, "otp-one");
        EXPECT_EQ(fwa1_receive_init_message(server_keys, "10.8.8.8", kLoopbackName, msg), tc.rc);
        EXPECT_EQ(sic_has_authkey(server_keys, kLoopbackName), tc.rc == 0 ? 1 : 0);
        fwobj_destroy(msg);
    }

    const std::string rand(FWN1_RAND_LEN, 'r');
    for (const char *name : {"", "init", "x"}) {
        SCOPED_TRACE(name);
        fwset *challenge = fwobj_new(name);
        fwobj_putbinary(challenge, "rand", reinterpret_cast<const unsigned char *>(rand.data()),
                        FWN1_RAND_LEN);
        unsigned char got[FWN1_RAND_LEN];
        EXPECT_EQ(fwn1__read_challenge(challenge, got), *name ? -1 : 0);
        fwobj_destroy(challenge);
    }
}

TEST_F(Fwn1Test, ASignatureOverTheLimitOrUnderAnotherPasswordIsRefused)
{
    put_passwords("otp-two", "otp-two");
    Lines lines;
    struct Case {
        const char *password;
        size_t pad;
    } cases[] = {{"otp-other", 0}, {"otp-two", 1100}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.password);
        fwset *msg = init_named("init", tc.password, std::string(tc.pad, 'z'));
        EXPECT_EQ(fwa1_receive_init_message(server_keys, "10.8.8.8", kLoopbackName, msg), -1);
        fwobj_destroy(msg);
        EXPECT_EQ(sic_has_authkey(server_keys, kLoopbackName), 0);
    }
    EXPECT_EQ(lines.count("Failed to install 127.0.0.1's control security key: bad signature"), 2);
}

// The keys file hands out the own record's password for a peer without a
// record; that password must not install a key for such a peer.
TEST_F(Fwn1Test, WithoutAPasswordAnInitMessageChangesNothing)
{
    ASSERT_EQ(fwn1_putkey(client_keys, kLoopbackName, "whatever"), 0);
    ASSERT_EQ(fwn1_putkey(server_keys, nullptr, "whatever"), 0);
    fwset *msg = init_named("init", "whatever");
    EXPECT_EQ(fwa1_receive_init_message(server_keys, "10.8.8.8", kLoopbackName, msg), 0);
    fwobj_destroy(msg);
    EXPECT_EQ(sic_get_kobj(server_keys, kLoopbackName), nullptr);
}

// First contact exchanges control keys and both ends store the same key;
// the second goes straight to the challenges. Peers of both generations.
TEST_F(Fwn1Test, FirstContactStoresTheKeyAndTheSecondOnlyChallenges)
{
    struct Case {
        uint32_t version;
        FwConnHandler client, server;
    } cases[] = {
        {0x4FFFFFFF, as_older_peer<auth_fwn1_clnt_handler>, as_older_peer<auth_fwn1_srv_handler>},
        {0x50000000, auth_fwn1_clnt_handler, auth_fwn1_srv_handler},
    };
    const char password[] = "Qx7-one-time-word";
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.version);
        put_passwords(password, password);
        for (int contact = 1; contact <= 2; contact++) {
            SCOPED_TRACE(contact);
            Lines lines;
            MethodRun client{tc.client, client_keys}, server{tc.server, server_keys};
            client.peer_version = server.peer_version = tc.version;
            run_pair(&client, &server);
            expect_outcome(client, true, 0);
            expect_outcome(server, true, 0);
            EXPECT_EQ(lines.has("init: me="), contact == 1);
            EXPECT_TRUE(lines.has("fwn1: challenge="));
            // The one-time password reaches no line.
            EXPECT_FALSE(lines.has(password));
            EXPECT_EQ(lines.has("passwd=********"), contact == 1);
            const std::string key = key_of(client_keys);
            EXPECT_FALSE(key.empty());
            EXPECT_EQ(key, key_of(server_keys));
            EXPECT_EQ(sic_get_password(client_keys, kLoopbackName), nullptr);
        }
    }
}

// Every secret goes wiped: the one-time password, the installed key, the
// joined signing input and the expected answer of the key exchange, then
// the stored key, the joined input and the expected answer of checking a
// challenge's answer, each step under its own watch of released secrets.
// The password is taken in a holder of the method's own: the keys files'
// shared buffer stays empty.
TEST_F(Fwn1Test, PasswordKeyAndExpectedAnswerGoWiped)
{
    struct Kind {
        const char *what;
        size_t size;
    };
    auto expect_wiped = [](const SecretWatch &watch, std::initializer_list<Kind> kinds) {
        for (const Kind &kind : kinds) {
            SCOPED_TRACE(kind.what);
            EXPECT_GE(watch.count(kind.size), 1u);
            EXPECT_EQ(watch.unwiped(kind.size), 0u);
        }
    };
    const char password[] = "Tv4-one-time-word";
    put_passwords(password, password);
    SharedPasswordBuffer shared(client_keys, kLoopbackName);
    {
        SecretWatch watch;
        // Each end sends its init message, then installs the other's key.
        fwset *from_client = fwa1_make_init_message(client_keys, "10.9.9.9", kLoopbackName);
        fwset *from_server = fwa1_make_init_message(server_keys, "10.9.9.9", kLoopbackName);
        ASSERT_NE(from_client, nullptr);
        ASSERT_NE(from_server, nullptr);
        EXPECT_EQ(fwa1_receive_init_message(server_keys, "10.9.9.9", kLoopbackName, from_client), 0);
        EXPECT_EQ(fwa1_receive_init_message(client_keys, "10.9.9.9", kLoopbackName, from_server), 0);
        fwobj_destroy(from_client);
        fwobj_destroy(from_server);
        EXPECT_TRUE(shared.empty());
        expect_wiped(watch, {{"password as text", sizeof password},
                             {"installed key", size_t(FWN1_KEY_MAX)},
                             {"joined signing input", size_t(FWA1_SIGN_MAX)},
                             {"expected signature", size_t(FWA1_SIGN_LEN)}});
    }

    fwset *ours = fwn1_make_challenge();
    fwset *theirs = fwn1_make_challenge();
    fwset *answer = fwn1_answer_challenge(server_keys, kLoopbackName, ours, theirs);
    ASSERT_NE(answer, nullptr);
    {
        SecretWatch watch;
        EXPECT_TRUE(fwn1_check_answer(client_keys, kLoopbackName, ours, answer));
        expect_wiped(watch, {{"stored key", size_t(FWN1_KEY_MAX)},
                             {"joined signing input", size_t(FWA1_SIGN_MAX)},
                             {"expected answer", size_t(FWA1_SIGN_LEN)}});
    }
    for (fwset *set : {ours, theirs, answer})
        fwobj_destroy(set);
}

TEST_F(Fwn1Test, AWrongPasswordOrKeyFailsBothEnds)
{
    // Different one-time passwords: each end refuses the other's
    // signature and keeps its password.
    {
        put_passwords("otp-client", "otp-server");
        Lines lines;
        run_older_pair_failing(SICAUTH_ERR_VERIFY);
        EXPECT_STREQ(sic_get_password(client_keys, kLoopbackName), "otp-client");
        EXPECT_STREQ(sic_get_password(server_keys, kLoopbackName), "otp-server");
    }
    // Keys that differ: each end refuses the other's answer, and the
    // server tells its peer.
    {
        fwset *a = binary_set("key", "key-held-by-client");
        fwset *b = binary_set("key", "key-held-by-server");
        ASSERT_EQ(sic_write_kobj(client_keys, kLoopbackName, a), 0);
        ASSERT_EQ(sic_write_kobj(server_keys, kLoopbackName, b), 0);
        Lines lines;
        run_older_pair_failing(SICAUTH_ERR_VERIFY);
        EXPECT_TRUE(lines.has("Authentication from"));
    }
}

// One end against the test, which speaks the wire itself.
class Fwn1WireTest : public Fwn1Test {
protected:
    // Starts the end on a loopback pair with the peer's key (or password)
    // in its file; the test's end of the pair.
    int start_end(MethodRun *run, SicSetFile *keys, bool with_key)
    {
        if (with_key)
            EXPECT_EQ(sic_write_kobj(keys, kLoopbackName, binary_set("key", "a-shared-key")), 0);
        else
            EXPECT_EQ(fwn1_putkey(keys, kLoopbackName, "otp-wire"), 0);
        run->peer_version = 0x4FFFFFFF;
        int sv[2] = {-1, -1};
        EXPECT_TRUE(tcp_pair(sv));
        fds.push_back(sv[1]);
        start(sv[0], run);
        return sv[1];
    }

    // The server's or the client's end, run as an older peer's.
    int start_side(bool server, bool with_key)
    {
        SicSetFile *keys = server ? server_keys : client_keys;
        side_run = std::make_unique<MethodRun>(
            server ? as_older_peer<auth_fwn1_srv_handler> : as_older_peer<auth_fwn1_clnt_handler>, keys);
        return start_end(side_run.get(), keys, with_key);
    }
    std::unique_ptr<MethodRun> side_run;

    // One message the end sent: its length and its bytes.
    std::string read_message(int fd)
    {
        // The length and its bytes may arrive in one read.
        std::string got = collect(fd, 4);
        if (got.size() < 4)
            return got;
        const size_t n = size_t(uint8_t(got[0])) << 24 | size_t(uint8_t(got[1])) << 16 |
                         size_t(uint8_t(got[2])) << 8 | size_t(uint8_t(got[3]));
        if (got.size() < 4 + n)
            got += collect(fd, 4 + n - got.size());
        return got;
    }
};

TEST_F(Fwn1WireTest, AnEchoedChallengeGetsNoAnswer)
{
    for (bool server : {false, true}) {
        SCOPED_TRACE(server);
        const int fd = start_side(server, true);
        MethodRun &run = *side_run;
        const std::string challenge = read_message(fd);
        ASSERT_GT(challenge.size(), 4u);
        write_all(fd, challenge);
        ASSERT_TRUE(run_until([&] { return run.ended; }));
        expect_outcome(run, false, SICAUTH_ERR_MAKE_MESSAGE);
    }
}

TEST_F(Fwn1WireTest, LengthsOutOfRangeAreRefused)
{
    struct Case {
        bool server;
        bool with_key; // the length of the challenge, else of the init message
        uint32_t length;
    } cases[] = {
        {false, true, 0}, {false, true, 10241}, {false, false, 10241},
        {true, true, 0},  {true, true, 10241},  {true, false, 0},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.server << " " << tc.with_key << " " << tc.length);
        const int fd = start_side(tc.server, tc.with_key);
        MethodRun &run = *side_run;
        EXPECT_GT(read_message(fd).size(), 4u);
        write_all(fd, be32(tc.length));
        ASSERT_TRUE(run_until([&] { return run.ended; }));
        expect_outcome(run, false, SICAUTH_ERR_BAD_LENGTH);
    }
}

// A wrong answer: the client ends, the server tells its peer with the
// integer 0.
TEST_F(Fwn1WireTest, AWrongAnswerFailsAndTheServerSaysSo)
{
    for (bool server : {false, true}) {
        SCOPED_TRACE(server);
        const int fd = start_side(server, true);
        MethodRun &run = *side_run;
        EXPECT_GT(read_message(fd).size(), 4u);
        write_all(fd, wire_set(binary_set("rand", std::string(FWN1_RAND_LEN, 't'))));
        EXPECT_GT(read_message(fd).size(), 4u);
        write_all(fd, wire_set(binary_set("sign", std::string(FWA1_SIGN_LEN, '\0'))));
        if (server) {
            EXPECT_EQ(collect(fd, 4), be32(0));
        }
        ASSERT_TRUE(run_until([&] { return run.ended; }));
        expect_outcome(run, false, SICAUTH_ERR_VERIFY);
    }
}

// A peer that leaves or sends what does not decode in the middle of the
// run: the end names the state it was in and why, beside the error number.
// An end that has not yet learnt that its challenge went out is still in
// the state that sent it.
TEST_F(Fwn1WireTest, AFailureNamesTheStepAndWhy)
{
    enum Act { kClose, kReset, kGarbage };
    const struct {
        Act act;
        bool server;
        int error;        // 0: the run left none, the channel's end names the failure
        const char *step; // a pattern
    } cases[] = {
        {kClose, false, 0, "auth_fwn1_clnt_handler at challenge (sent|length): peer closed the connection"},
        {kReset, false, 0, "auth_fwn1_clnt_handler at challenge (sent|length): connection reset by peer"},
        {kGarbage, false, FWN1_ERR_UNDECODABLE,
         "auth_fwn1_clnt_handler at challenge: the challenge does not decode"},
        {kClose, true, 0, "auth_fwn1_srv_handler at challenge (sent|length): peer closed the connection"},
        {kReset, true, 0, "auth_fwn1_srv_handler at challenge (sent|length): connection reset by peer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        const int fd = start_side(c.server, true);
        MethodRun &run = *side_run;
        EXPECT_GT(read_message(fd).size(), 4u);
        if (c.act == kGarbage) {
            write_all(fd, be32(3) + std::string("\xff\x01\x02", 3));
        } else {
            if (c.act == kReset) {
                const linger abort_on_close{1, 0};
                ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close), 0);
            }
            close(fd);
            fds.erase(std::find(fds.begin(), fds.end(), fd));
        }
        ASSERT_TRUE(run_until([&] { return run.ended; }));
        EXPECT_FALSE(run.returned);
        EXPECT_EQ(run.error, c.error);
        EXPECT_TRUE(std::regex_match(run.step, std::regex(c.step))) << run.step;
    }
}

} // namespace
