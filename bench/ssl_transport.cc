// TLS connections bound to FwConn transports, against a plain TLS loop of
// the TLS library with the same contexts, in the same run: full and resumed
// handshakes per second, and bulk bytes per second. Both ends run in one
// thread over a socket pair: the transport in one event loop, the plain
// loop stepping both TLS objects in turn.
//
// Counters: transport_per_s and plain_per_s (handshakes, or bytes for the
// bulk case), and ratio = transport / plain.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "runtime/conn/fwasync.h"
#include "runtime/loop/events.h"
#include "support/loop_turn.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBulkPiece = 16384;
constexpr int kBulkBytes = 1 << 20;

// A server key and a self-signed certificate made in the process.
void give_server_key(SSL_CTX *ctx)
{
    EVP_PKEY *key = EVP_RSA_gen(2048);
    X509 *cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("bench server"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    X509_free(cert);
    EVP_PKEY_free(key);
}

struct Contexts {
    _hvxSSLparams *client = hvxSSLparams_New(0);
    _hvxSSLparams *server = hvxSSLparams_New(0);

    Contexts()
    {
        for (_hvxSSLparams *p : {client, server}) {
            hvxSSLparams_SetCipherSuite(p, "strong", "strong", HVXSSL_CIPHERS_CERT);
            hvxSSLparams_SetAuthFlags(p, HVXSSL_AUTH_NO_VERIFY);
        }
        give_server_key(server->ctx.get());
    }
    ~Contexts()
    {
        hvxSSLparams_Free(client);
        hvxSSLparams_Free(server);
    }
};

Contexts &contexts()
{
    static Contexts c;
    return c;
}

void socket_pair(int sv[2])
{
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
}

// One end of a transport pair: its handler counts what it saw.
struct End {
    FwConn *conn = nullptr;
    bool connected = false;
    bool ended = false;
    long received = 0;
};

int end_handler(FwConn *conn, void *data, int len)
{
    End *e = static_cast<End *>(conn->opaque);
    if (data && len == 0 && !e->connected)
        e->connected = true;
    else if (data && len > 0) {
        e->received += len;
        fwasync_conn_get(conn, kBulkPiece);
    }
    return 1;
}

void end_gone(FwConn *conn)
{
    static_cast<End *>(conn->opaque)->ended = true;
}

// Two connections bound to TLS on a socket pair in one loop.
struct TransportPair {
    fwd_env *env;
    End client, server;

    TransportPair(fwd_env *e, hvxSSLsession *session) : env(e)
    {
        int sv[2];
        socket_pair(sv);
        client.conn = open(sv[0], &client);
        server.conn = open(sv[1], &server);
        hvxSSL_fwasync_connect(client.conn, contexts().client, session);
        hvxSSL_fwasync_accept(server.conn, contexts().server);
        run([&] { return (client.connected || client.ended) && (server.connected || server.ended); });
    }
    ~TransportPair()
    {
        for (End *e : {&client, &server})
            if (!e->ended)
                fwasync_end_conn(e->conn);
        run([&] { return client.ended && server.ended; });
        for (int i = 0; i < 3; ++i)
            turn_loop_briefly(env);
    }
    FwConn *open(int fd, End *e)
    {
        FwConn *conn = fwasync_new_conn_e(env, fd);
        conn->handler = end_handler;
        conn->end_cb = end_gone;
        fwasync_set_opaque(conn, e, nullptr);
        fwasync_conn_set_mode(conn, FWASYNC_ONE_CALL);
        return conn;
    }
    void run(const std::function<bool()> &done)
    {
        while (!done())
            turn_loop_briefly(env);
    }
};

// Two plain TLS objects of the same contexts on a socket pair.
struct PlainPair {
    int sv[2];
    SSL *client, *server;

    explicit PlainPair(SSL_SESSION *session)
        : client(SSL_new(contexts().client->ctx.get())), server(SSL_new(contexts().server->ctx.get()))
    {
        socket_pair(sv);
        SSL_set_fd(client, sv[0]);
        SSL_set_fd(server, sv[1]);
        SSL_set_connect_state(client);
        SSL_set_accept_state(server);
        SSL_set_cipher_list(client, hvxSSLparams_GetCipherSuite(contexts().client));
        if (session)
            SSL_set_session(client, session);
        int c = 0, s = 0;
        while (c != 1 || s != 1) {
            if (c != 1)
                c = SSL_do_handshake(client);
            if (s != 1)
                s = SSL_do_handshake(server);
        }
    }
    ~PlainPair()
    {
        SSL_free(client);
        SSL_free(server);
        close(sv[0]);
        close(sv[1]);
    }
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void report(benchmark::State &state, double transport_s, double plain_s, double units)
{
    state.counters["transport_per_s"] = units / transport_s;
    state.counters["plain_per_s"] = units / plain_s;
    state.counters["ratio"] = plain_s / transport_s;
}

void handshakes(benchmark::State &state, bool resumed)
{
    fwd_env *env = fwd_env_init();
    hvxSSLsession *record = hvxSSLsession_Save(hvxSSLsession_New());
    SSL_SESSION *plain_session = nullptr;
    // A first connection of each kind, not timed: it makes the contexts and
    // the server's key (once in the process) and the TLS library's lazily
    // loaded parts, and gives the sessions the resumed runs offer.
    {
        TransportPair first(env, resumed ? record : nullptr);
        PlainPair plain_first(nullptr);
        if (resumed)
            plain_session = SSL_get1_session(plain_first.client);
    }
    Clock::duration transport{}, plain{};
    long count = 0;
    // Each pair is timed from its sockets to both ends connected; taking it
    // down is not timed. The transport pair's teardown ends with idle loop
    // turns (each waits for the loop's 1 ms tick) that let the connections'
    // deferred frees run: timed, they took 3 ms of every handshake.
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::optional<TransportPair> pair(std::in_place, env, resumed ? record : nullptr);
        benchmark::DoNotOptimize(pair->client.connected);
        auto t1 = Clock::now();
        state.PauseTiming();
        pair.reset();
        state.ResumeTiming();
        auto t2 = Clock::now();
        std::optional<PlainPair> plain_pair(std::in_place, plain_session);
        benchmark::DoNotOptimize(plain_pair->client);
        auto t3 = Clock::now();
        state.PauseTiming();
        plain_pair.reset();
        state.ResumeTiming();
        transport += t1 - t0;
        plain += t3 - t2;
        ++count;
    }
    report(state, seconds(transport), seconds(plain), double(count));
    SSL_SESSION_free(plain_session);
    hvxSSLsession_Free(record);
    fwd_env_destroy(env);
}

void BM_FullHandshake(benchmark::State &state)
{
    handshakes(state, false);
}

void BM_ResumedHandshake(benchmark::State &state)
{
    handshakes(state, true);
}

void BM_BulkBytes(benchmark::State &state)
{
    fwd_env *env = fwd_env_init();
    std::vector<char> piece(kBulkPiece, 'b');
    Clock::duration transport{}, plain{};
    long bytes = 0;
    {
        TransportPair pair(env, nullptr);
        PlainPair plain_pair(nullptr);
        fwasync_conn_get(pair.server.conn, kBulkPiece);
        fwasync_set_events(pair.server.conn);
        std::vector<char> sink(kBulkPiece);
        for (auto _ : state) {
            auto t0 = Clock::now();
            long target = pair.server.received + kBulkBytes;
            for (int sent = 0; sent < kBulkBytes; sent += kBulkPiece)
                fwasync_conn_send(pair.client.conn, piece.data(), kBulkPiece);
            fwasync_set_events(pair.client.conn);
            pair.run([&] { return pair.server.received >= target || pair.server.ended; });
            auto t1 = Clock::now();
            long got = 0;
            for (int sent = 0; sent < kBulkBytes || got < kBulkBytes;) {
                if (sent < kBulkBytes) {
                    int n = SSL_write(plain_pair.client, piece.data(), kBulkPiece);
                    if (n > 0)
                        sent += n;
                }
                int n = SSL_read(plain_pair.server, sink.data(), kBulkPiece);
                if (n > 0)
                    got += n;
            }
            auto t2 = Clock::now();
            transport += t1 - t0;
            plain += t2 - t1;
            bytes += kBulkBytes;
        }
    }
    report(state, seconds(transport), seconds(plain), double(bytes));
    fwd_env_destroy(env);
}

} // namespace

BENCHMARK(BM_FullHandshake)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResumedHandshake)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkBytes)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
