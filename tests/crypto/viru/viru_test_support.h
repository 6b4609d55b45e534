// What the offload tests share: a product tree of their own (the shared
// tree's "bin" holds the daemon to start, the product's "conf" the disable
// marker), an injected clock, and a connection that the test itself plays
// the daemon on.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "crypto/crypto_lines_test_support.h"
#include "crypto/crypto_registry_test_support.h"
#include "crypto/viru/internal/viru_int.h"
#include "crypto/viru/viru.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/internal/hvdir_state.h"
#include "support/hex_bytes.h"
#include "support/temp_dir.h"

class OffloadTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        for (const char *name : {"FWDIR", "PATH", "HELPPATH", "VIRU_FORCE", "VIRU_TEST_DAEMON_LOG"}) {
            const char *v = getenv(name);
            saved_env_[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        unsetenv("VIRU_FORCE");
        std::filesystem::create_directories(tree_.file("shared/bin"));
        std::filesystem::create_directories(tree_.file("product/conf"));
        ASSERT_EQ(put_text("SOFTWARE\\Halvorn\\rozizeru", "CurrentVersion", "V1"), 0);
        ASSERT_EQ(put_text("SOFTWARE\\Halvorn\\rozizeru\\V1", "HVDIR", tree_.file("shared")), 0);
        hvdir__reset();
        setenv("FWDIR", tree_.file("product").c_str(), 1);
        ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
        viru__forget();
        viru__reset_thread();
        now_ms = 0;
    }
    void TearDown() override
    {
        viru__reset_thread();
        viru__forget();
        viru__set_clock(nullptr);
        viru__set_response_timeout(0);
        hvdir__reset();
        for (const auto &[name, value] : saved_env_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        RegistryTest::TearDown();
    }

    static int put_text(const char *path, const char *name, const std::string &text)
    {
        return set_value(path, name, HVXREG_SZ, text.c_str(), static_cast<int>(text.size() + 1));
    }

    std::string zodar_path() const { return tree_.file("shared/bin/zodar"); }
    // "bin/zodar" becomes the test daemon.
    void install_test_daemon() const { std::filesystem::create_symlink(VIRU_TEST_DAEMON, zodar_path()); }
    // "bin/zodar" becomes a script that ends at once and listens on nothing.
    void install_idle_daemon() const
    {
        tree_.write("shared/bin/zodar", "#!/bin/sh\nexit 0\n");
        chmod(zodar_path().c_str(), 0755);
    }
    void disable_marker() const { tree_.write("product/conf/viru_disable", ""); }

    // The injected clock of the state machine, in milliseconds.
    static inline int64_t now_ms = 0;
    static void fake_clock(struct timeval *tv)
    {
        tv->tv_sec = now_ms / 1000;
        tv->tv_usec = (now_ms % 1000) * 1000;
    }
    static void use_fake_clock() { viru__set_clock(fake_clock); }

    // Puts the test daemon in the tree, forces its use as VIRU_FORCE=1 does,
    // and turns the state machine (100 injected ms apart) until the started
    // daemon has accepted.
    void connect_test_daemon()
    {
        install_test_daemon();
        setenv("VIRU_FORCE", "1", 1);
        ASSERT_EQ(viru_should_use(), 1);
        use_fake_clock();
        for (int i = 0; i < 90 && viru__state_machine() != 0; ++i) {
            now_ms += 100;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(viru__state(), VIRU_STATE_CONNECTED);
    }

    TempDir tree_;

private:
    std::map<std::string, std::optional<std::string>> saved_env_;
};

// A connection on which the test plays the daemon: the client's end is
// adopted as the thread's connection, non-blocking as a real one is.
class FakeDaemon {
public:
    FakeDaemon()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            fcntl(fds[0], F_SETFL, O_NONBLOCK);
            viru__adopt_fd(fds[0]);
            peer_ = fds[1];
        }
    }
    ~FakeDaemon()
    {
        if (peer_ >= 0)
            close(peer_);
    }
    FakeDaemon(const FakeDaemon &) = delete;
    FakeDaemon &operator=(const FakeDaemon &) = delete;

    int peer() const { return peer_; }
    void close_peer()
    {
        close(peer_);
        peer_ = -1;
    }
    // Puts bytes where the client will read its response.
    void answer(const Bytes &bytes) const
    {
        ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // The request the client sent (whatever is waiting).
    Bytes request() const
    {
        Bytes got(2 * VIRU_MAX_REQUEST);
        ssize_t n = recv(peer_, got.data(), got.size(), MSG_DONTWAIT);
        got.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return got;
    }

private:
    int peer_ = -1;
};

// A response: the header, then the output as a variable field when given;
// extra bytes are appended and counted in the total.
inline Bytes response(int result, uint32_t level, const std::optional<Bytes> &output, uint32_t proto_rc = 0,
                      const Bytes &extra = {})
{
    Bytes msg(16, 0);
    if (output) {
        uint32_t len = static_cast<uint32_t>(output->size());
        msg.resize(20);
        memcpy(msg.data() + 16, &len, 4);
        if (len) {
            msg.resize(24);
            msg.insert(msg.end(), output->begin(), output->end());
        }
    }
    msg.insert(msg.end(), extra.begin(), extra.end());
    uint32_t header[4] = {static_cast<uint32_t>(msg.size()), proto_rc, static_cast<uint32_t>(result), level};
    memcpy(msg.data(), header, sizeof header);
    return msg;
}

inline uint32_t word_at(const Bytes &msg, size_t at)
{
    uint32_t w = 0;
    if (at + 4 <= msg.size())
        memcpy(&w, msg.data() + at, 4);
    return w;
}
