// What the connection tests share: the openssl tool as a TLS peer in a
// process of bounded lifetime, connections bound to TLS in one event loop,
// and the SIC record their failures land in.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/dh/hvxssl_dh.h"
#include "auth/ssl/ssl_test_support.h"
#include "runtime/conn/fwasync.h"
#include "runtime/conn/fwasync_fixture.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "support/loopback_port.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

// Seconds a tool peer may live: a test that hangs on it fails when the
// peer is ended.
constexpr int kPeerLifetime = 30;

// The openssl tool with the given arguments, its input a pipe the test
// writes, its output and errors in a file of the test's directory.
class ToolPeer {
public:
    ToolPeer(const TempDir &dir, const std::string &args) : out_(dir.file("peer" + std::to_string(++count_)))
    {
        int in[2];
        if (pipe(in) != 0)
            return;
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            close(in[1]);
            std::string cmd = "exec timeout " + std::to_string(kPeerLifetime) + " openssl " + args;
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        in_ = in[1];
    }
    ~ToolPeer()
    {
        if (in_ >= 0)
            close(in_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ToolPeer(const ToolPeer &) = delete;
    ToolPeer &operator=(const ToolPeer &) = delete;

    void send(const std::string &text) const
    {
        ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size()));
    }
    std::string output() const { return read_text_file(out_); }
    // Waits until the output holds text; false after the deadline.
    bool wait_for(const std::string &text, int ms = 20000) const
    {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            if (output().find(text) != std::string::npos)
                return true;
        return false;
    }
    // Ends the peer at once, without a close notification. The time limit
    // passes the signal on to the tool, which a kill would not.
    void kill_now()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    static inline int count_ = 0;
    std::string out_;
    pid_t pid_ = -1;
    int in_ = -1;
};

// A certificate of a test key and its key as files for the tool.
struct ToolCert {
    std::string cert, key;

    ToolCert(const TempDir &dir, const std::string &key_name, const std::string &subject)
        : cert(dir.file(key_name + ".crt")), key(test_key(key_name))
    {
        X509 *x = self_signed(key_name, subject);
        FILE *f = fopen(cert.c_str(), "w");
        if (x && f)
            PEM_write_X509(f, x);
        if (f)
            fclose(f);
        X509_free(x);
    }
};

// A non-blocking TCP connection to a port of 127.0.0.1, retried while the
// peer is still starting; -1 after the deadline.
inline int connect_loopback(uint16_t port, int ms = 20000)
{
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
            fcntl(fd, F_SETFL, O_NONBLOCK);
            return fd;
        }
        close(fd);
    }
    return -1;
}

// A listening socket of 127.0.0.1 and the next connection on it.
struct Listener {
    uint16_t port = 0;
    int fd = bind_loopback_socket(SOCK_STREAM, &port);

    Listener() { listen(fd, 4); }
    ~Listener() { close(fd); }
    // The accepted connection, non-blocking; -1 after the deadline.
    int accept_one(int ms = 20000) const
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return -1;
        int c = accept(fd, nullptr, nullptr);
        if (c >= 0)
            fcntl(c, F_SETFL, O_NONBLOCK);
        return c;
    }
};

// One connection bound to TLS: what its handler saw, and how it ended.
struct Bound {
    FwConn *conn = nullptr;
    bool connected = false;
    bool ended = false;
    int sic_error = 0;
    std::string ssl_error;
    std::string received;
    // Called on each delivery after the negotiation.
    std::function<int(Bound &, FwConn *, void *, int)> on_input;
};

inline int bound_handler(FwConn *conn, void *data, int len)
{
    Bound *b = static_cast<Bound *>(conn->opaque);
    if (data && len == 0 && !b->connected) {
        // The first call after the negotiation.
        b->connected = true;
        EXPECT_EQ(sic_errno(conn), 0) << "a success records no error";
    } else if (data && len > 0) {
        b->received.append(static_cast<char *>(data), size_t(len));
    }
    return b->on_input ? b->on_input(*b, conn, data, len) : 1;
}

inline void bound_end(FwConn *conn)
{
    Bound *b = static_cast<Bound *>(conn->opaque);
    b->ended = true;
    b->sic_error = sic_errno(conn);
    if (conn->ssl_err_msg)
        b->ssl_error = conn->ssl_err_msg;
    sic__conn_status_release(conn);
    b->conn = nullptr;
}

// A connection on fd in env with a SIC record. Its handler is called once
// per event: a handler that asks for nothing is not called again.
inline FwConn *bind_conn(fwd_env *env, int fd, Bound &b)
{
    FwConn *conn = fwasync_new_conn_e(env, fd);
    EXPECT_NE(conn, nullptr);
    conn->handler = bound_handler;
    conn->end_cb = bound_end;
    fwasync_set_opaque(conn, &b, nullptr);
    fwasync_conn_set_mode(conn, FWASYNC_ONE_CALL);
    EXPECT_EQ(sic__conn_status_attach(conn, "tls test"), 0);
    b.conn = conn;
    return conn;
}

// The SIC error numbers a failure may record.
inline bool is_sic_error(int code)
{
    return (code >= 101 && code <= 149) || (code >= 300 && code <= 329);
}

// Params for one end: the row's cipher list of the flags, no peer
// verification (no verification callback exists yet).
inline ParamsPtr conn_params(const char *row, int flags, int prefs = 0)
{
    ParamsPtr p(hvxSSLparams_New(prefs));
    if (!p)
        return p;
    EXPECT_EQ(hvxSSLparams_SetCipherSuite(p.get(), row, row, flags), 0);
    hvxSSLparams_SetAuthFlags(p.get(), HVXSSL_AUTH_NO_VERIFY);
    return p;
}

// The hex bytes of the last message of the given name in a -msg dump of the
// openssl tool, header included; empty when there is none.
inline std::vector<unsigned char> msg_dump(const std::string &dump, const std::string &direction,
                                           const std::string &name)
{
    std::vector<unsigned char> bytes;
    std::istringstream in(dump);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind(direction, 0) == 0) {
            inside = line.find(name) != std::string::npos;
            if (inside)
                bytes.clear();
            continue;
        }
        if (!inside)
            continue;
        if (line.empty() || line[0] != ' ') {
            inside = false;
            continue;
        }
        std::istringstream hex(line);
        std::string byte;
        while (hex >> byte)
            bytes.push_back(static_cast<unsigned char>(std::stoul(byte, nullptr, 16)));
    }
    return bytes;
}

// The DH value that follows n other values of a key exchange message from
// msg_dump (ServerKeyExchange: prime, generator, value; ClientKeyExchange:
// the value alone), without the leading zero bytes that pad it to the
// prime's length.
inline std::vector<unsigned char> kx_value(const std::vector<unsigned char> &msg, int n)
{
    size_t at = 4;
    for (int i = 0; at + 2 <= msg.size(); ++i) {
        size_t len = size_t{msg[at]} << 8 | msg[at + 1];
        if (at + 2 + len > msg.size())
            break;
        if (i == n) {
            size_t from = at + 2;
            while (from < at + 2 + len && msg[from] == 0)
                ++from;
            return {msg.begin() + long(from), msg.begin() + long(at + 2 + len)};
        }
        at += 2 + len;
    }
    return {};
}

// The named group as a PEM parameters file of the directory, for the
// tool's -dhparam.
inline std::string group_pem(const TempDir &dir, const char *group)
{
    std::string path = dir.file(std::string(group) + ".pem");
    PkeyPtr params(hvxSSL_GenDHParams(group));
    BIO *out = BIO_new_file(path.c_str(), "w");
    EXPECT_TRUE(params && out && PEM_write_bio_Parameters(out, params.get()) == 1);
    BIO_free(out);
    return path;
}

// A loop fixture for two connections bound to TLS on the ends of a
// non-blocking socket pair: the client on sv[0], the server on sv[1], each
// with strong certificate ciphers and no peer verification.
class TlsPairTest : public FwasyncTest {
protected:
    int sv[2] = {-1, -1};
    Bound client, server;
    ParamsPtr client_params = conn_params("strong", HVXSSL_CIPHERS_CERT);
    ParamsPtr server_params = conn_params("strong", HVXSSL_CIPHERS_CERT);

    void SetUp() override
    {
        FwasyncTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fcntl(sv[0], F_SETFL, O_NONBLOCK);
        fcntl(sv[1], F_SETFL, O_NONBLOCK);
    }

    void TearDown() override
    {
        for (Bound *b : {&client, &server})
            if (b->conn)
                fwasync_end_conn(b->conn);
        run_until([&] { return client.ended && server.ended; });
        run_turns(3);
        // The ends no TLS connection took over.
        for (int fd : sv)
            if (fd >= 0)
                close(fd);
        FwasyncTest::TearDown();
    }

    // Binds both ends, which the TLS connections then own; false when
    // either binding fails.
    bool bind_both()
    {
        bool ok = hvxSSL_fwasync_connect(bind_conn(env, sv[0], client), client_params.get(), nullptr) == 0 &&
                  hvxSSL_fwasync_accept(bind_conn(env, sv[1], server), server_params.get()) == 0;
        sv[0] = sv[1] = -1;
        return ok;
    }

    bool both_negotiated(int ms = 30000)
    {
        return run_until(
            [&] { return (client.connected || client.ended) && (server.connected || server.ended); }, ms);
    }
};

// A loop fixture for connections bound to TLS against the tool.
class ToolPeerTest : public FwasyncTest {
protected:
    TempDir dir;

    // Until the negotiation ended either way.
    bool negotiated(Bound &b)
    {
        return run_until([&] { return b.connected || b.ended; });
    }

    // Ends a connection that is still open and lets its teardown run.
    void finish(Bound &b)
    {
        if (b.conn)
            fwasync_end_conn(b.conn);
        run_until([&] { return b.ended; });
        run_turns(3);
    }
};
