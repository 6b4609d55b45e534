// Connect times on loopback, both ends on one event loop in this thread:
//   BM_Connect/clear   a plain TCP connect through the loop, until the
//                      client's connect handler has its connection and the
//                      listener has accepted
//   BM_Connect/none    a secure-channel connect with the method "none",
//   BM_Connect/local   and with "local", until the client's and the
//                      server's application handlers both have the
//                      connection
// Wall time per connect (the ends wait on each other, so CPU time says
// little). Nagle stays on, as the handshake runs it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstring>

#include "bench/sic_ends.h"
#include "runtime/conn/fwasync.h"
#include "runtime/conn/fwasync_connect.h"
#include "runtime/loop/events.h"
#include "sic/client/sic_client.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_methods.h"
#include "sic/server/sic_server.h"
#include "sic/settings/sic_settings.h"
#include "support/loopback_port.h"
#include "support/scratch_registry.h"
#include "support/temp_dir.h"

namespace {

enum class Kind { clear, none, local };

int clear_connected(FwConn *conn, void *opaque, int)
{
    auto *ends = static_cast<Ends *>(opaque);
    ends->client++;
    ends->failed |= conn == nullptr;
    return 0;
}

int clear_accept(int sock, void *opaque)
{
    auto *ends = static_cast<Ends *>(opaque);
    const int fd = fwasync_accept(sock);
    if (fd < 0) {
        ends->failed = true;
        return 0;
    }
    ends->server++;
    close(fd);
    return 0;
}

const char *server_name(void *)
{
    return "cn=server,o=bench";
}

void tick(void *) {}

void BM_Connect(benchmark::State &state, Kind kind)
{
    signal(SIGPIPE, SIG_IGN);
    ScratchRegistry registry;
    reset_reg_sic_cache();
    registry.start();
    TempDir dir;
    fwd_env *env = fwd_env_init();
    // A periodic tick bounds each turn's wait.
    T_event_periodic_sched_e(env, 20, tick, nullptr);
    Ends ends;

    int listener = -1;
    uint16_t port = 0; // network order
    SicHandle *server_handle = nullptr;
    SicHandle *client_handle = nullptr;
    SicServer *server = nullptr;
    sicLocal *server_local = nullptr;
    sicLocal *client_local = nullptr;
    if (kind == Kind::clear) {
        uint16_t host_port = 0;
        listener = bind_loopback_socket(SOCK_STREAM, &host_port);
        if (listener >= 0 && listen(listener, 64) == 0) {
            port = htons(host_port);
            T_event_set_socket_e(env, listener, clear_accept, &ends);
        }
    } else {
        const char *method = kind == Kind::none ? "none" : "local";
        server_handle = sic_init(server_name, nullptr, nullptr, nullptr, 0, nullptr);
        client_handle = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        server_local = sicLocalInit(dir.path().c_str());
        client_local = sicLocalInit(dir.path().c_str());
        sic_add_auth_handler(server_handle, "none", auth_none_srv_handler, auth_none_clnt_handler, nullptr,
                             nullptr);
        sic_add_auth_handler(client_handle, "none", auth_none_srv_handler, auth_none_clnt_handler, nullptr,
                             nullptr);
        sic_add_auth_handler(server_handle, "local", auth_local_srv_handler, auth_local_clnt_handler,
                             server_local, nullptr);
        sic_add_auth_handler(client_handle, "local", auth_local_srv_handler, auth_local_clnt_handler, nullptr,
                             client_local);
        add_rule(server_handle, PM_INBOUND, method);
        add_rule(client_handle, PM_OUTBOUND, method);
        server = sic_server_addrbind_e_ctx(server_handle, env, INADDR_LOOPBACK, 0, server_done, &ends, 0);
        sockaddr_in sin{};
        socklen_t len = sizeof sin;
        if (server)
            getsockname(sic_server_get_socket(server), reinterpret_cast<sockaddr *>(&sin), &len);
        port = sin.sin_port;
    }
    auto connect = [&] {
        ends = Ends{};
        if (kind == Kind::clear)
            fwasync_connect_e(env, htonl(INADDR_LOOPBACK), port, 0, clear_connected, &ends, 5000);
        else
            sic_client_connect_ei(client_handle, env, htonl(INADDR_LOOPBACK), port, nullptr, "lea",
                                  client_done, &ends);
        return run(env, ends);
    };
    // The first connect of a method makes its keys and files: not timed.
    if (port != 0 && !connect())
        state.SkipWithError("first connect failed");
    for (auto _ : state) {
        if (port == 0 || !connect()) {
            state.SkipWithError("connect failed");
            break;
        }
    }
    // Let the ends' teardowns run.
    for (int turn = 0; turn < 3; turn++)
        T_event_mainloop_iter(env);

    if (server)
        sic_stop_server(server);
    if (listener >= 0) {
        T_event_del_socket_e(env, listener);
        close(listener);
    }
    T_event_desched_e(env, tick, nullptr);
    fwd_env_destroy(env);
    sic_destroy(client_handle);
    sic_destroy(server_handle);
    sicLocalFree(server_local);
    sicLocalFree(client_local);
    reset_reg_sic_cache();
    registry.stop();
}

} // namespace

BENCHMARK_CAPTURE(BM_Connect, clear, Kind::clear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Connect, none, Kind::none)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Connect, local, Kind::local)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
