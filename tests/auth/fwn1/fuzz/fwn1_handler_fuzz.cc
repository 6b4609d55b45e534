// Runs one fwn1 handler against arbitrary peer bytes that arrive in
// chunks, as a peer's writes would. The end's keys file holds the peer's
// key or its one-time password. The run ends; it never comes back to the
// channel with an error, and a failure records one of the methods' codes.
//   byte 0: bit 0 the server's handler, else the client's; bit 1 the file
//           holds a key, else a password
//   then chunks: one byte n, then up to n bytes the peer writes at once
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "auth/frame/frame_methods_support.h"
#include "auth/fwn1/fwn1_test_support.h"
#include "sic/fuzz_loop_support.h"
#include "sic/settings/sic_settings.h"
#include "support/fuzz_quiet.h"
#include "support/scratch_registry.h"

namespace {

struct Files {
    ScratchRegistry registry;
    TempDir dir;
    SicSetFile *keys = nullptr;

    Files()
    {
        reset_reg_sic_cache();
        if (registry.start() != 0 || !(keys = sicFwn1_Init(dir.file("fuzz.C").c_str(), nullptr, nullptr)))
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
    static Files files;
    const bool server = data[0] & 1;
    const bool with_key = data[0] & 2;
    // Each input starts from the same record of the peer.
    const int stored = with_key
                           ? sic_write_kobj(files.keys, kLoopbackName, binary_set("key", "fuzz-shared-key"))
                           : fwn1_putkey(files.keys, kLoopbackName, "fuzz-otp");
    if (stored != 0)
        std::abort();

    MethodRun run{server ? as_older_peer<auth_fwn1_srv_handler> : as_older_peer<auth_fwn1_clnt_handler>,
                  files.keys};
    run.peer_version = 0x4FFFFFFF;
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
    const bool ended = fuzz_turn_until([&] { return run.ended; });
    close(sv[1]);
    if (!ended) {
        fprintf(stderr, "the handler did not end\n");
        std::abort();
    }
    const bool coded = run.error == 0 || run.error == 310 || (run.error >= 300 && run.error <= 329);
    if ((run.returned && run.error != 0) || !coded) {
        fprintf(stderr, "returned %d with error %d\n", run.returned, run.error);
        std::abort();
    }
    return 0;
}
