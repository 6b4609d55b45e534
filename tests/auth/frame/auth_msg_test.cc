// The methods' set messages: the families' length ranges, the reader's
// refusals, and sets sent by both senders and read back between two
// connections over loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "auth/frame/frame_test_support.h"
#include "base/set/EncodeSet.h"
#include "sic/sic_lines_test_support.h"

namespace {

// The encoded form of a set, as the tests build messages by hand.
std::string encoded(fwset *set)
{
    // EncodeFwset hands back its own buffer and fills in the length; the bytes are copied into the
    // string and the buffer is released with FreeEncodedSet, so the caller keeps only the string.
    int len = 0;
    unsigned char *bytes = EncodeFwset(set, &len);
    std::string out(reinterpret_cast<const char *>(bytes), size_t(len));
    FreeEncodedSet(bytes);
    return out;
}

// Builds the toy's set through toy_set and destroys it once encoded, so only the bytes outlive the
// call.
std::string encoded(const Toy &toy)
{
    fwset *set = toy_set(toy);
    std::string out = encoded(set);
    fwobj_destroy(set);
    return out;
}

// Every family accepts lengths from 1 up to its own upper bound; the probes are 0, 1, the bound,
// one past it and the all-ones word, so fwn1 takes 10240 and refuses 10241.
TEST(AuthMsgBounds, EachFamilyTakesItsRangeAndNothingElse)
{
    struct Case {
        AuthMsgFamily family;
        uint32_t upper;
    } cases[] = {
        {AuthMsgFamily::ssl, 20480},
        {AuthMsgFamily::fwn1, 10240},
        {AuthMsgFamily::sslca, 256000},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.upper);
        const AuthMsgBounds b = auth_msg_bounds(tc.family);
        EXPECT_EQ(b.lower, 1u);
        EXPECT_EQ(b.upper, tc.upper);
        const struct {
            uint32_t n;
            bool ok;
        } lengths[] = {{0, false}, {1, true}, {tc.upper, true}, {tc.upper + 1, false}, {0xFFFFFFFF, false}};
        for (const auto &l : lengths) {
            SCOPED_TRACE(l.n);
            const std::string word = be32(l.n);
            // 12345 is a sentinel: a refused length must leave the output untouched, and an
            // accepted one must overwrite it.
            uint32_t n = 12345;
            EXPECT_EQ(auth_msg_parse_len(word.data(), 4, tc.family, &n), l.ok ? 0 : -1);
            EXPECT_EQ(n, l.ok ? l.n : 12345u);
            // A body of that length passes the same check.
            if (l.n <= tc.upper + 1) {
                // One byte more than the length, so even length 0 gives a non-null buffer; a
                // refusal must leave the out pointer null, an acceptance must point at the body's
                // start.
                std::vector<unsigned char> body(l.n + 1);
                const unsigned char *at = nullptr;
                EXPECT_EQ(auth_msg_take_body(body.data(), int(l.n), tc.family, &at), l.ok ? 0 : -1);
                EXPECT_EQ(at, l.ok ? body.data() : nullptr);
            }
        }
    }
}

TEST(AuthMsgBounds, ALengthIsExactlyFourBytes)
{
    // The fifth byte makes a five-byte length readable, so refusing 5 tests the rule and not a
    // short buffer; 0 and 3 are refused too, as is a null pointer.
    const std::string bytes = be32(16) + "x";
    uint32_t n = 0;
    EXPECT_EQ(auth_msg_parse_len(bytes.data(), 4, AuthMsgFamily::ssl, &n), 0);
    EXPECT_EQ(n, 16u);
    for (int len : {0, 3, 5})
        EXPECT_EQ(auth_msg_parse_len(bytes.data(), len, AuthMsgFamily::ssl, &n), -1) << len;
    EXPECT_EQ(auth_msg_parse_len(nullptr, 4, AuthMsgFamily::ssl, &n), -1);
}

// The match is exact and case-sensitive: a longer name, a prefix, a capital letter, a null
// expected name and a null set all fail.
TEST(AuthMsgSet, TheNameMatchesOnlyAsAWholeString)
{
    struct Case {
        const char *set_name;
        const char *expected;
        bool match;
    } cases[] = {
        {"client_crl_req", "client_crl_req", true}, {"client_crl_req_extra", "client_crl_req", false},
        {"client_crl", "client_crl_req", false},    {"Client_crl_req", "client_crl_req", false},
        {"client_crl_req", nullptr, false},
    };
    for (const Case &tc : cases) {
        fwset *set = fwobj_new(tc.set_name);
        EXPECT_EQ(auth_msg_set_is(set, tc.expected), tc.match) << tc.set_name;
        fwobj_destroy(set);
    }
    EXPECT_FALSE(auth_msg_set_is(nullptr, "client_crl_req"));
}

TEST_F(FrameTest, SetsTravelFromEitherSenderToTheReader)
{
    struct Case {
        const char *what;
        int (*send)(FwConn *, fwset *);
        AuthMsgFamily family;
        size_t payload;
    } cases[] = {
        {"fwn1", fwa1_fwasync_conn_send_set, AuthMsgFamily::fwn1, 40},
        {"sslca", sslca_fwasync_send_set, AuthMsgFamily::sslca, 4000},
        {"sslca, one byte", sslca_fwasync_send_set, AuthMsgFamily::sslca, 1},
    };
    // Each sender's set goes through a connection pair to toy_reader and must come back with the
    // same payload, compared as hex so a mismatch reads clearly.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        Toy sent, read;
        sent.send = tc.send;
        sent.family = read.family = tc.family;
        // Since 7 is odd, i*7+1 runs through all 256 byte values, zero included, in the 4000-byte
        // case.
        for (size_t i = 0; i < tc.payload; i++)
            sent.payload += char(i * 7 + 1);
        MethodRun client{toy_sender, &sent}, server{toy_reader, &read};
        run_pair(&client, &server);
        EXPECT_TRUE(client.returned);
        EXPECT_TRUE(server.returned);
        EXPECT_EQ(client.error, 0);
        EXPECT_EQ(server.error, 0);
        EXPECT_EQ(hex(read.payload), hex(sent.payload));
    }
}

// Both senders write the length and then the set's encoded form. The
// encoder may order equally frequent tokens differently from one call to
// the next, so the body is compared by what it decodes to.
TEST_F(FrameTest, BothSendersWriteTheLengthThenTheSet)
{
    Toy toy;
    toy.payload = "both forms";
    // Each sender writes to one end of a fresh pair; the other end is read for the length word and
    // the body.
    for (auto send : {fwa1_fwasync_conn_send_set, sslca_fwasync_send_set}) {
        int sv[2];
        make_pair(sv);
        FwConn *conn = fwasync_new_conn_e(env, sv[0]);
        fwset *set = toy_set(toy);
        EXPECT_EQ(send(conn, set), 0);
        // Only the size of a fresh encoding is used, since its bytes may differ from what the
        // sender wrote.
        const size_t len = encoded(set).size();
        fwasync_set_events(conn);
        // collect waits for exactly the length word plus the body from the other end.
        const std::string got = collect(sv[1], 4 + len);
        fwasync_end_conn(conn);
        ASSERT_EQ(got.size(), 4 + len);
        EXPECT_EQ(hex(got.substr(0, 4)), hex(be32(uint32_t(len))));
        // The body is decoded back and compared as a set, under the fwn1 bounds, which the small
        // set fits.
        fwset *back = auth_msg_parse_set(got.data() + 4, int(len), AuthMsgFamily::fwn1);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(fwobj_isequal(back, set));
        fwset_destroy(back);
        fwobj_destroy(set);
    }
}

TEST_F(FrameTest, AFailedSendLeavesNothingQueued)
{
    Toy toy;
    toy.payload = std::string(2000, 'p');
    int sv[2];
    make_pair(sv);
    FwConn *conn = fwasync_new_conn_e(env, sv[0]);
    // Room for the length, not for the set (the buffer grows by 1024
    // bytes beyond what is asked).
    fwasync_conn_set_maxbuf(conn, 2048);
    fwset *set = toy_set(toy);
    // Each sender must refuse as a whole: out_len staying 0 shows the length word was not left
    // queued without its set.
    EXPECT_EQ(fwa1_fwasync_conn_send_set(conn, set), -1);
    EXPECT_EQ(conn->out_len, 0u);
    EXPECT_EQ(sslca_fwasync_send_set(conn, set), -1);
    EXPECT_EQ(conn->out_len, 0u);
    fwobj_destroy(set);
    // No set is no message, for either sender.
    EXPECT_EQ(fwa1_fwasync_conn_send_set(conn, nullptr), -1);
    EXPECT_EQ(sslca_fwasync_send_set(conn, nullptr), -1);
    EXPECT_EQ(conn->out_len, 0u);
    fwasync_end_conn(conn);
}

// The reader against bytes a peer writes by hand.
TEST_F(FrameTest, TheReaderRefusesWhatDoesNotFitTheMessage)
{
    Toy good;
    good.payload = "fine";
    Toy longer = good;
    // The longer name still decodes to a set but fails the whole-name check, which is the one case
    // where the reader tells the peer it failed.
    longer.name = "client_crl_req_x";
    struct Case {
        const char *what;
        std::string bytes;
        int error;
        bool told; // the peer received the failure integer
        const char *line;
    } cases[] = {
        {"length 0", be32(0), SICAUTH_ERR_BAD_LENGTH, false, "toy_reader: illegal length message."},
        {"one past the bound", be32(256001), SICAUTH_ERR_BAD_LENGTH, false,
         "toy_reader: illegal length message."},
        {"wrapping length", be32(0xFFFFFFFF), SICAUTH_ERR_BAD_LENGTH, false,
         "toy_reader: illegal length message."},
        {"no set", be32(6) + "garbag", 310, false, "auth_msg_parse_set: 6 bytes do not decode to a set"},
        {"longer name", be32(uint32_t(encoded(longer).size())) + encoded(longer), SICAUTH_ERR_VERIFY, true,
         "fwd_error: "},
        {"the set", be32(uint32_t(encoded(good).size())) + encoded(good), 0, false, nullptr},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        Lines lines;
        int sv[2];
        // A TCP pair over loopback; sv[1] plays the peer writing bytes by hand.
        ASSERT_TRUE(tcp_pair(sv));
        fds.push_back(sv[1]);
        Toy read;
        MethodRun server{toy_reader, &read};
        start(sv[0], &server);
        write_all(sv[1], tc.bytes);
        // Runs the event loop until the reading method has ended, whether it returned or failed.
        ASSERT_TRUE(run_until([&] { return server.ended; }));
        EXPECT_EQ(server.error, tc.error);
        // The method returns to its caller only when no error was recorded.
        EXPECT_EQ(server.returned, tc.error == 0);
        if (tc.error) {
            EXPECT_EQ(server.message, std::string("SIC Error for lea: ") + sicauth_GetErrorString(tc.error));
        }
        if (tc.line) {
            EXPECT_TRUE(lines.has(tc.line));
        }
        // Up to eight bytes are read back: a told peer gets the four-byte zero word and nothing
        // more, any other case gets nothing.
        EXPECT_EQ(hex(read_all(sv[1], 8)), tc.told ? hex(be32(0)) : "");
        if (tc.told) {
            EXPECT_TRUE(lines.has("Authentication from "));
        }
    }
}

} // namespace
