// Runs one sslca handler against arbitrary peer bytes that arrive in
// chunks, as a peer's writes would: the CA messages in clear, then what
// the peer says where TLS should begin. The run ends; it never comes back
// to the channel with an error, and a failure records one of the methods'
// codes or none (the peer stopped short).
//   byte 0: bit 0 the server's handler, else the client's; bit 1 (client)
//           an asymmetric client without SIC file, which asks for the
//           server's CA certificate
//   then chunks: one byte n, then up to n bytes the peer writes at once
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "auth/frame/frame_methods_support.h"
#include "auth/sslca/sslca_handlers.h"
#include "sic/fuzz_loop_support.h"
#include "support/fuzz_quiet.h"
#include "support/sslca_pair.h"

namespace {

// The definitions of the three ends, made once per process.
struct Ends {
    TempDir keys, dir;
    SSLcaDef *server = nullptr, *client = nullptr, *asym_client = nullptr;

    Ends()
    {
        if (!sslca_pair_make_keys(keys).empty())
            std::abort();
        SslcaPairPki pki(keys.path());
        server = SslcaPairPki::defs(&pki.server, 1, dir.path(), 0);
        client = SslcaPairPki::defs(&pki.client, 1, dir.path(), 0);
        asym_client = SslcaPairPki::defs(nullptr, 7, dir.path(), 0);
        if (!pki.error.empty() || !server || !client || !asym_client)
            std::abort();
    }
};

// Turns the loop until it has nothing more to do for a while.
void settle()
{
    for (int i = 0; i < 4; i++)
        T_event_mainloop_iter(fuzz_env());
}

// Takes what the end sent, so that its writes never block.
void drain(int fd)
{
    char buf[4096];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    fuzz_env();
    fw_set_dbgerrorfunc(fuzz_quiet, nullptr);
    static Ends ends;
    const bool server = data[0] & 1;
    SSLcaDef *defs = server ? ends.server : (data[0] & 2) ? ends.asym_client : ends.client;

    MethodRun run{server ? auth_sslca_srv_handler : auth_sslca_clnt_handler, defs};
    run.peer_version = 0x50000000;
    int sv[2];
    fuzz_pair(sv);
    FwConn *conn = start_method_run(fuzz_env(), sv[0], &run);
    if (!conn)
        std::abort();
    size_t at = 1;
    while (at < size && !run.ended) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        at++;
        if (n && write(sv[1], data + at, n) != ssize_t(n))
            break;
        at += n;
        settle();
        drain(sv[1]);
    }
    shutdown(sv[1], SHUT_WR);
    const bool ended = fuzz_turn_until([&] {
        drain(sv[1]);
        return run.ended;
    });
    close(sv[1]);
    if (!ended) {
        fprintf(stderr, "the handler did not end\n");
        std::abort();
    }
    const bool coded =
        run.error == 0 || (run.error >= 101 && run.error <= 149) || (run.error >= 300 && run.error <= 329);
    if ((run.returned && run.error != 0) || !coded) {
        fprintf(stderr, "returned %d with error %d\n", run.returned, run.error);
        std::abort();
    }
    return 0;
}
