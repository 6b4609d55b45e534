/*
 * Pins down the request bytes an RSA public-key offload sends, and the software fallback when the
 * daemon misbehaves. Each case queues a canned response on a FakeDaemon's peer before the call, so
 * the client finds its answer waiting after sending; the request is then read back from that peer.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

#include "crypto/rsa/rsa_test_support.h"
#include "crypto/viru/viru_test_support.h"

namespace {
// Distinct byte patterns, so the key and input can be found by position in the captured request.
const unsigned char key10[10] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9};
const unsigned char in5[5] = {0xb0, 0xb1, 0xb2, 0xb3, 0xb4};

// Input of 5 bytes, output capacity 256 and a 10-byte key; these three lengths appear at their
// aligned places in the request.
int public_encrypt(unsigned char *out, int *result)
{
    return viru_rsa_op(5, in5, 256, out, 10, key10, VIRU_RSA_PUBLIC_ENCRYPT, result);
}
} // namespace

// The first request of a connection tops the daemon's pool up with 4096
// random bytes; once the daemon reports 4096 the random field is empty, and
// the request is exactly its fields at multiples of 8, with zero padding.
TEST_F(OffloadTest, RequestsAreLaidOutByteForByte)
{
    FakeDaemon daemon;
    unsigned char out[256];
    int result = 0;

    daemon.answer(response(5, 4096, Bytes{1, 2, 3, 4, 5}));
    ASSERT_EQ(public_encrypt(out, &result), 0);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{1, 2, 3, 4, 5}));
    Bytes first = daemon.request();
    // Traced: 16-byte header, random length at 16 with 4096 bytes from 24 to 4120, key length at
    // 4120, key at 4128 to 4138 padded to 4144, input length there, input at 4152 to 4157 padded
    // to 4160, capacity word ending at 4164.
    ASSERT_EQ(first.size(), 4164u);
    EXPECT_EQ(word_at(first, 0), 4164u);
    EXPECT_EQ(word_at(first, 4), 4u);
    EXPECT_EQ(word_at(first, 8), 3u);
    EXPECT_EQ(word_at(first, 16), 4096u);
    EXPECT_NE(Bytes(first.begin() + 24, first.begin() + 4120), Bytes(4096, 0));
    EXPECT_EQ(word_at(first, 4120), 10u);
    EXPECT_EQ(Bytes(first.begin() + 4128, first.begin() + 4138), Bytes(key10, key10 + 10));
    EXPECT_EQ(word_at(first, 4160), 256u);

    // This response reports 4000, but the request it answers was built from the 4096 of the
    // previous one, so that request carries no random bytes.
    daemon.answer(response(5, 4000, Bytes{1, 2, 3, 4, 5}));
    ASSERT_EQ(public_encrypt(out, &result), 0);
    const Bytes expected = {
        68,   0,    0,    0,    4,    0,    0,    0,    3,    0,    0, 0, 0, 0, 0, 0, // header
        0,    0,    0,    0,    0,    0,    0,    0,                                  // no random bytes
        10,   0,    0,    0,    0,    0,    0,    0,                                  // key length
        0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0, 0, 0, 0, 0, 0, // key at 32
        5,    0,    0,    0,    0,    0,    0,    0,                                  // input length
        0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0,    0,    0,                                  // input at 56
        0,    1,    0,    0,                                                          // capacity 256 at 64
    };
    // 68 = 16 header + 8 random length + 8 key length + 16 padded key + 8 input length + 8 padded
    // input + 4 capacity.
    EXPECT_EQ(hex(daemon.request()), hex(expected));

    // A daemon holding 4000 random bytes gets the 96 it lacks.
    daemon.answer(response(5, 4096, Bytes{1, 2, 3, 4, 5}));
    ASSERT_EQ(public_encrypt(out, &result), 0);
    Bytes third = daemon.request();
    EXPECT_EQ(word_at(third, 16), 96u);
    // 4096 - 4000 = 96, already a multiple of 8, so the request grows by exactly 96.
    EXPECT_EQ(word_at(third, 0), 68u + 96u);
}

// Whatever goes wrong with the daemon, the key code gets its answer from
// software, the failure is written, and the client is closed.
TEST_F(OffloadTest, DaemonFaultsFallBackToSoftware)
{
    // With only the idle daemon and no asking, viru_should_use says 0, so the reference signature
    // is computed in software.
    install_idle_daemon();
    ASSERT_EQ(viru_should_use(), 0);
    KeyPtr key = tool_key_object(1024);
    unsigned char digest[32];
    memset(digest, 0x3c, sizeof digest);
    unsigned char software[128];
    ASSERT_EQ(key->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest, 32, software, 128), 128);
    viru_enable_usage();
    ASSERT_EQ(viru_should_use(), 1);
    // Keeps the silent case short: with nothing queued, the read waits this long.
    viru__set_response_timeout(100);

    enum Fault { Answer, ClosedBefore, ClosedAfter, Silent };
    struct Case {
        const char *what;
        Fault fault;
        Bytes answer;
        const char *line;
    };
    const Case cases[] = {
        {"closed before the request", ClosedBefore, {}, "send failure. other side probably closed socket"},
        {"closed after the request", ClosedAfter, {}, "SkRead returned 0. other side probably closed socket"},
        {"oversized output", Answer, response(4000, 4096, Bytes(4000, 1)),
         "output in response is bigger than available buffer (4000 > "},
        {"an extra byte", Answer, response(128, 4096, Bytes(128, 1), 0, {0}),
         "some data in response not read"},
        {"a stall", Silent, {}, "viru_get_one_record: timeout occured"},
        {"protocol failure", Answer, response(128, 4096, Bytes(128, 1), 2), "proto_rc is 2"},
        {"no output length", Answer, response(128, 4096, std::nullopt), "failed to read output len"},
        {"result beyond its output", Answer, response(128, 4096, Bytes(10, 1)),
         "result 128 is more than the 10 output bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each failure closes the client and sets its fd to -1, so every case needs a new
        // FakeDaemon adopted as the connection.
        FakeDaemon daemon;
        // Closing the peer makes the send fail; shutting only its write side lets the send succeed
        // and the read see end of file; Silent queues nothing, so the read times out.
        if (c.fault == ClosedBefore)
            daemon.close_peer();
        else if (c.fault == ClosedAfter)
            shutdown(daemon.peer(), SHUT_WR);
        else if (c.fault == Answer)
            daemon.answer(c.answer);
        DebugLines lines;
        unsigned char sig[128];
        // Whatever the fault, Sign returns the full 128 bytes equal to the software reference, and
        // the expected line shows which check rejected the exchange.
        ASSERT_EQ(key->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest, 32, sig, 128), 128);
        EXPECT_EQ(hex(sig, 128), hex(software, 128));
        EXPECT_TRUE(lines.has(c.line));
        EXPECT_EQ(viru__state(), VIRU_STATE_CLOSED);
        EXPECT_EQ(viru__fd(), -1);
    }
}
