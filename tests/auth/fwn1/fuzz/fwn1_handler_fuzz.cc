// Runs one fwn1 handler against arbitrary peer bytes that arrive in
// chunks, as a peer's writes would. The end's keys file holds the peer's
// key or its one-time password. The run ends; it never comes back to the
// channel with an error, and a failure records one of the methods' codes.
//   byte 0: bit 0 the server's handler, else the client's; bit 1 the file
//           holds a key, else a password
//   then chunks: one byte n, then up to n bytes the peer writes at once
#include <cstdlib>

#include "auth/fwn1/fwn1_test_support.h"
#include "auth/method_fuzz_support.h"
#include "sic/settings/sic_settings.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_method_input(size))
        return 0;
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
    fuzz_run_method(data, size, run, [](int error) { return error >= 300 && error <= 329; });
    return 0;
}
