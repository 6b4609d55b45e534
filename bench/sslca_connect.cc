// sslca connections through the secure channel, against a plain TLS
// handshake loop of the TLS library with the same suite and keys, in the
// same run. Both ends run in this thread on loopback: the channel's server
// and client in one event loop, the plain loop stepping both TLS objects
// in turn over a socket pair.
//   BM_SslcaConnect/full     every connection a full handshake (the
//                            session cache off, a new plain session each)
//   BM_SslcaConnect/resumed  every connection resumes the session of the
//                            first (the session cache on, the plain
//                            client offering its first session)
// Counters: sslca_per_s and plain_per_s (connections per second of wall
// time), and ratio = sslca / plain.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_handlers.h"
#include "base/util/fwString.h"
#include "bench/sic_ends.h"
#include "runtime/loop/events.h"
#include "runtime/os/os_hvdir.h"
#include "runtime/product/hvfile.h"
#include "sic/client/sic_client.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/ica/sic_ica.h"
#include "sic/server/sic_server.h"
#include "sic/settings/sic_settings.h"
#include "support/scratch_registry.h"
#include "support/sslca_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The product directory, the keys and the gateways' directories, one set
// for the process: the product directory is taken once per process.
struct World {
    TempDir product, keys, server_dir, client_dir;
    std::string error;

    World()
    {
        error = sslca_pair_make_keys(keys);
        // The session cache and the CA's list live in the product directory.
        set_hv_temp_dir(product.path().c_str());
        setenv("FWDIR", product.path().c_str(), 1);
        std::filesystem::create_directories(product.path() + "/database");
        std::filesystem::create_directories(product.path() + "/conf");
        if (hvdir_init(nullptr, nullptr) != 0)
            error = "no product directory";
    }
};

// The plain loop's contexts: the cipher list and protocol bounds of the
// channel's params, each gateway's key and certificate from its SIC file,
// each side verifying the other against the CA.
struct PlainContexts {
    SSL_CTX *client = SSL_CTX_new(TLS_method());
    SSL_CTX *server = SSL_CTX_new(TLS_method());
    bool ok = true;

    PlainContexts(const SslcaPairPki &pki, const _hvxSSLparams *params)
    {
        for (SSL_CTX *ctx : {client, server}) {
            SSL_CTX_set_security_level(ctx, SSL_CTX_get_security_level(params->ctx.get()));
            SSL_CTX_set_min_proto_version(ctx, SSL_CTX_get_min_proto_version(params->ctx.get()));
            SSL_CTX_set_max_proto_version(ctx, SSL_CTX_get_max_proto_version(params->ctx.get()));
            ok &= SSL_CTX_set_cipher_list(ctx, hvxSSLparams_GetCipherSuite(params)) == 1;
            ok &= SSL_CTX_load_verify_locations(ctx, pki.ca_pem.c_str(), nullptr) == 1;
        }
        ok &= use_sic_file(client, pki.client) && use_sic_file(server, pki.server);
        SSL_CTX_set_verify(client, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_verify(server, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        const unsigned char context[] = "plain";
        SSL_CTX_set_session_id_context(server, context, sizeof context - 1);
    }
    ~PlainContexts()
    {
        SSL_CTX_free(client);
        SSL_CTX_free(server);
    }

    static bool use_sic_file(SSL_CTX *ctx, const SslcaGateway &gw)
    {
        const unsigned char *p = gw.p12.data();
        PKCS12 *p12 = d2i_PKCS12(nullptr, &p, long(gw.p12.size()));
        EVP_PKEY *key = nullptr;
        X509 *cert = nullptr;
        const bool parsed = p12 && PKCS12_parse(p12, gw.password.c_str(), &key, &cert, nullptr) == 1;
        const bool ok =
            parsed && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
        X509_free(cert);
        EVP_PKEY_free(key);
        PKCS12_free(p12);
        return ok;
    }
};

// One plain handshake on a socket pair; the client's session when asked.
bool plain_handshake(const PlainContexts &plain, SSL_SESSION *offer, SSL_SESSION **keep, bool *resumed)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return false;
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    SSL *client = SSL_new(plain.client);
    SSL *server = SSL_new(plain.server);
    SSL_set_fd(client, sv[0]);
    SSL_set_fd(server, sv[1]);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    if (offer)
        SSL_set_session(client, offer);
    int c = 0, s = 0;
    bool failed = false;
    while ((c != 1 || s != 1) && !failed) {
        if (c != 1)
            c = SSL_do_handshake(client);
        if (s != 1)
            s = SSL_do_handshake(server);
        failed = (c != 1 && SSL_get_error(client, c) != SSL_ERROR_WANT_READ) ||
                 (s != 1 && SSL_get_error(server, s) != SSL_ERROR_WANT_READ);
    }
    if (!failed && keep) {
        // Under TLS 1.3 the session arrives after the handshake, in the
        // server's ticket: the client reads it before keeping the session.
        char byte;
        SSL_read(client, &byte, 1);
        *keep = SSL_get1_session(client);
    }
    if (resumed)
        *resumed = SSL_session_reused(client) == 1;
    // A TLS object freed without a shutdown takes its session out of the
    // cache: close both quietly, as ends that are done.
    for (SSL *ssl : {client, server}) {
        SSL_set_quiet_shutdown(ssl, 1);
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    close(sv[0]);
    close(sv[1]);
    return !failed;
}

// The names each end announces: its certificate's subject.
const char *server_name(void *)
{
    return "cn=sic-server.example.test";
}

const char *client_name(void *)
{
    return "cn=sic-client.example.test";
}

void tick(void *) {}

void BM_SslcaConnect(benchmark::State &state, bool resumed)
{
    signal(SIGPIPE, SIG_IGN);
    static World world;
    if (!world.error.empty()) {
        state.SkipWithError(world.error.c_str());
        return;
    }
    SslcaPairPki pki(world.keys.path());
    if (!pki.error.empty()) {
        state.SkipWithError(pki.error.c_str());
        return;
    }
    // The CA's current list as the management copy, for both ends.
    fwString mgmt;
    if (fwca_get_crl_filename(mgmt) != 0 ||
        !std::ofstream(mgmt.getstr(), std::ios::binary)
             .write(reinterpret_cast<const char *>(pki.crl_current.data()),
                    std::streamsize(pki.crl_current.size()))) {
        state.SkipWithError("cannot write the CA's list");
        return;
    }
    ScratchRegistry registry;
    reset_reg_sic_cache();
    registry.start();
    fwd_env *env = fwd_env_init();
    T_event_periodic_sched_e(env, 20, tick, nullptr);
    const int cache = resumed ? 1 : 0;
    SSLcaDef *server_defs = SslcaPairPki::defs(&pki.server, 1, world.server_dir.path(), cache);
    SSLcaDef *client_defs = SslcaPairPki::defs(&pki.client, 1, world.client_dir.path(), cache);
    SicHandle *server_handle = sic_init(server_name, nullptr, nullptr, nullptr, 0, nullptr);
    SicHandle *client_handle = sic_init(client_name, nullptr, nullptr, nullptr, 0, nullptr);
    for (SicHandle *handle : {server_handle, client_handle}) {
        sic_add_auth_handler(handle, "sslca", auth_sslca_srv_handler, auth_sslca_clnt_handler, server_defs,
                             client_defs);
        sic_set_auth_handler_save_opaque(sic_get_auth_handler(handle, "sslca"),
                                         check_if_sslca_auth_and_save_opaque);
    }
    add_rule(server_handle, PM_INBOUND, "sslca");
    add_rule(client_handle, PM_OUTBOUND, "sslca");
    Ends ends;
    SicServer *server =
        sic_server_addrbind_e_ctx(server_handle, env, INADDR_LOOPBACK, 0, server_done, &ends, 0);
    sockaddr_in sin{};
    socklen_t len = sizeof sin;
    if (server)
        getsockname(sic_server_get_socket(server), reinterpret_cast<sockaddr *>(&sin), &len);
    auto connect = [&] {
        ends = Ends{};
        sic_client_connect_ei(client_handle, env, htonl(INADDR_LOOPBACK), sin.sin_port,
                              pki.server.sic_name.c_str(), "lea", client_done, &ends);
        return run(env, ends);
    };

    PlainContexts plain(pki, client_defs->params.get());
    SSL_SESSION *plain_session = nullptr;
    // The first connection of each kind fills the caches: not timed.
    if (!plain.ok || !plain_handshake(plain, nullptr, &plain_session, nullptr))
        state.SkipWithError("first plain handshake failed");
    else if (!server || !connect())
        state.SkipWithError("first sslca connection failed");
    Clock::duration sslca{}, plain_time{};
    long count = 0;
    for (auto _ : state) {
        if (!state.error_occurred()) {
            const auto t0 = Clock::now();
            const bool ok = connect();
            const auto t1 = Clock::now();
            bool reused = false;
            const bool plain_ok = plain_handshake(plain, resumed ? plain_session : nullptr, nullptr, &reused);
            const auto t2 = Clock::now();
            if (!ok || !plain_ok || reused != resumed) {
                state.SkipWithError(!ok         ? "sslca connection failed"
                                    : !plain_ok ? "plain handshake failed"
                                                : "plain handshake did not resume");
                continue;
            }
            sslca += t1 - t0;
            plain_time += t2 - t1;
            ++count;
        }
    }
    if (count > 0) {
        state.counters["sslca_per_s"] = double(count) / seconds(sslca);
        state.counters["plain_per_s"] = double(count) / seconds(plain_time);
        state.counters["ratio"] = seconds(plain_time) / seconds(sslca);
    }
    for (int turn = 0; turn < 3; turn++)
        T_event_mainloop_iter(env);
    SSL_SESSION_free(plain_session);
    if (server)
        sic_stop_server(server);
    T_event_desched_e(env, tick, nullptr);
    fwd_env_destroy(env);
    sic_destroy(client_handle);
    sic_destroy(server_handle);
    sic_sslca_Free(server_defs);
    sic_sslca_Free(client_defs);
    reset_reg_sic_cache();
    registry.stop();
}

} // namespace

BENCHMARK_CAPTURE(BM_SslcaConnect, full, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SslcaConnect, resumed, true)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
