/*
 * Covers when the client offloads and how it moves through start, connect, give-up and restart.
 * viru_should_use is checked against the daemon file, disable marker, FIPS mode, VIRU_FORCE and
 * explicit enabling, and its first answer is cached. The timing tests turn viru__state_machine
 * under the injected clock; the rest check that a listener other than the started daemon is
 * refused and that a thread's exit reaps its daemon.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "crypto/rsa/rsa_test_support.h"
#include "crypto/viru/viru_test_support.h"
#include "runtime/net/sockets.h"

namespace {
// Gone for good: no process, not even one waiting to be reaped.
bool reaped(pid_t pid)
{
    // Signal 0 only probes: a zombie still exists, so ESRCH means the child was also waited for.
    return kill(pid, 0) == -1 && errno == ESRCH;
}
} // namespace

TEST_F(OffloadTest, UseOnlyWhenPossibleAndAskedFor)
{
    struct Case {
        const char *what;
        bool zodar;
        bool marker;
        bool fips;
        const char *force;
        bool enable;
        int use;
    };
    const Case cases[] = {
        {"no daemon in the tree", false, false, false, "1", true, 0},
        {"daemon, not asked for", true, false, false, nullptr, false, 0},
        {"VIRU_FORCE=1", true, false, false, "1", false, 1},
        {"VIRU_FORCE=2", true, false, false, "2", false, 0},
        {"VIRU_FORCE=1x", true, false, false, "1x", false, 0},
        {"enabled by call", true, false, false, nullptr, true, 1},
        {"viru_disable", true, true, false, "1", true, 0},
        {"FIPS mode", true, false, true, "1", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // viru_should_use caches its first answer, so each case clears it, and the FIPS cache
        // through fips__forget, before asking.
        viru__forget();
        std::filesystem::remove(zodar_path());
        std::filesystem::remove(tree_.file("product/conf/viru_disable"));
        if (c.zodar)
            install_idle_daemon();
        if (c.marker)
            disable_marker();
        ASSERT_EQ(set_fips(c.fips ? 1 : 0), 0);
        fips__forget();
        c.force ? setenv("VIRU_FORCE", c.force, 1) : unsetenv("VIRU_FORCE");
        // A case that enables by call must say 0 first; only VIRU_FORCE exactly "1" forces use,
        // and the marker or FIPS mode refuse even a forced or enabled client.
        EXPECT_EQ(viru_should_use(), c.enable ? 0 : c.use);
        if (c.enable)
            viru_enable_usage();
        EXPECT_EQ(viru_should_use(), c.use);
    }

    // The first answer holds for the life of the process, whatever the
    // files say later; usage alone switches.
    std::filesystem::remove(tree_.file("product/conf/viru_disable"));
    ASSERT_EQ(set_fips(0), 0);
    fips__forget();
    // Still 0: the FIPS case's answer stays cached, although FIPS is now off and the marker is
    // gone.
    EXPECT_EQ(viru_should_use(), 0);
    viru__forget();
    setenv("VIRU_FORCE", "1", 1);
    EXPECT_EQ(viru_should_use(), 1);
    disable_marker();
    EXPECT_EQ(viru_should_use(), 1);
    viru_stop_usage();
    EXPECT_EQ(viru_should_use(), 0);
}

// The start and connect timeline: a daemon that never listens is connected
// to every 100 ms, given up 10 s after its start, and started again only
// 15 s after that, on a new socket name.
TEST_F(OffloadTest, StartAndConnectTimeline)
{
    install_idle_daemon();
    use_fake_clock();
    DebugLines lines;
    // The first turn starts the daemon and moves to STARTED, but does not connect until 100 ms
    // have passed; -1 means not connected.
    EXPECT_EQ(viru__state_machine(), -1);
    for (const char *line : {"state changed by viru_state_machine from 0 to 0, time now is 0.0",
                             "state changed by viru_start_process from 0 to 1", "started successfully, pid",
                             "state changed by viru_start_process from 1 to 2",
                             "connect attempt #0 - 0 msec passed since last connect attempt. not connecting"})
        EXPECT_TRUE(lines.has(line)) << line;
    EXPECT_EQ(viru__state(), VIRU_STATE_STARTED);
    const pid_t first_pid = viru__daemon_pid();
    const std::string first_name = viru__socket_name();
    // Socket names begin with /hv/viru_, this process's pid and an underscore.
    EXPECT_EQ(first_name.rfind("/hv/viru_" + std::to_string(getpid()) + "_", 0), 0u) << first_name;

    now_ms = 99;
    EXPECT_EQ(viru__state_machine(), -1);
    EXPECT_TRUE(lines.has("connect attempt #0 - 99 msec passed"));
    // At 100 ms the first connect fails, since the idle daemon listens on nothing.
    now_ms = 100;
    EXPECT_EQ(viru__state_machine(), -1);
    EXPECT_TRUE(lines.has("attempt 1 failed, 100 msec since process start, will retry later"));
    EXPECT_EQ(viru__state(), VIRU_STATE_CONNECTING);
    // One attempt per 100 ms makes attempt 100 at 10000 ms, still within the limit; attempt 101 at
    // 10100 ms closes the client, drops the name and reaps the daemon.
    for (now_ms = 200; now_ms <= 10000; now_ms += 100)
        EXPECT_EQ(viru__state_machine(), -1);
    EXPECT_TRUE(lines.has("attempt 100 failed, 10000 msec since process start, will retry later"));
    EXPECT_EQ(viru__state(), VIRU_STATE_CONNECTING);
    EXPECT_EQ(viru__state_machine(), -1);
    EXPECT_TRUE(lines.has("attempt 101 failed, 10100 msec since process start, calling viru_close"));
    EXPECT_EQ(viru__state(), VIRU_STATE_CLOSED);
    EXPECT_EQ(viru__socket_name(), nullptr);
    EXPECT_TRUE(reaped(first_pid));

    // A restart waits 15000 ms from the change to CLOSED: 14999 refuses, 15000 starts again on a
    // new name.
    now_ms += 14999;
    EXPECT_EQ(viru__state_machine(), -1);
    EXPECT_TRUE(lines.has("state 5, 14999 msec passed since state change. will not start process now."));
    now_ms += 1;
    EXPECT_EQ(viru__state_machine(), -1);
    EXPECT_EQ(viru__state(), VIRU_STATE_STARTED);
    ASSERT_NE(viru__socket_name(), nullptr);
    EXPECT_NE(viru__socket_name(), first_name);
}

// Connects are counted: a clock that keeps going backwards allows one every
// call, and the 102nd call gives up.
TEST_F(OffloadTest, GivesUpAfter101Attempts)
{
    install_idle_daemon();
    use_fake_clock();
    EXPECT_EQ(viru__state_machine(), -1);
    DebugLines lines;
    // Stepping back 1 ms per call makes the time since the last attempt read as huge, so each of
    // these 101 calls attempts; 9900 ms since the start is still within the time limit, so only
    // the count stops the next call.
    for (now_ms = 10000; now_ms > 9899; --now_ms)
        EXPECT_EQ(viru__state_machine(), -1);
    EXPECT_TRUE(lines.has("attempt 101 failed, 9900 msec since process start, will retry later"));
    EXPECT_TRUE(lines.has("time went backwards?! returning 100000000"));
    EXPECT_EQ(viru__state_machine(), -1);
    EXPECT_TRUE(lines.has("attempted to connect 101 times, giving up"));
    EXPECT_EQ(viru__state(), VIRU_STATE_CLOSED);
}

// Someone else listening on the thread's socket name is not the daemon:
// the key code computes in software and the client closes.
TEST_F(OffloadTest, AStrangersSocketIsNotUsed)
{
    install_idle_daemon();
    viru_enable_usage();
    ASSERT_EQ(viru_should_use(), 1);
    KeyPtr key = tool_key_object(1024);
    unsigned char digest[32] = {1};
    unsigned char software[128], sig[128];
    viru_stop_usage();
    // The reference is computed with usage stopped, so it never touches the connection under test.
    ASSERT_EQ(key->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest, 32, software, 128), 128);
    viru_enable_usage();

    use_fake_clock();
    EXPECT_EQ(viru__state_machine(), -1);
    ASSERT_NE(viru__socket_name(), nullptr);
    // This process listens on the name first, so the client's connect reaches the test instead of
    // the daemon.
    int listener = fw_establish_unix(viru__socket_name(), FW_UNIX_ABSTRACT, SOCK_STREAM, nullptr, 1);
    ASSERT_GE(listener, 0);
    // At 100 ms the Sign call may connect; the peer turns out to be this test's pid, so the client
    // closes and Sign falls back to software.
    now_ms = 100;
    DebugLines lines;
    ASSERT_EQ(key->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest, 32, sig, 128), 128);
    EXPECT_EQ(hex(sig, 128), hex(software, 128));
    EXPECT_TRUE(lines.has("is pid " + std::to_string(getpid()) + " uid")) << lines.all().size();
    EXPECT_EQ(viru__state(), VIRU_STATE_CLOSED);
    close(listener);
}

// A thread's client is closed when the thread ends, and its daemon with it.
TEST_F(OffloadTest, ThreadExitClosesTheClientAndReapsItsDaemon)
{
    install_idle_daemon();
    pid_t pid = 0;
    // The state machine turns once in a new thread, starting a daemon for that thread's client; by
    // the time join returns, the thread's exit has reaped it.
    std::thread([&] {
        viru__state_machine();
        pid = viru__daemon_pid();
    }).join();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(reaped(pid));
}
