// Runs one sslca handler against arbitrary peer bytes that arrive in
// chunks, as a peer's writes would: the CA messages in clear, then what
// the peer says where TLS should begin. The run ends; it never comes back
// to the channel with an error, and a failure records one of the methods'
// codes or none (the peer stopped short).
//   byte 0: bit 0 the server's handler, else the client's; bit 1 (client)
//           an asymmetric client without SIC file, which asks for the
//           server's CA certificate
//   then chunks: one byte n, then up to n bytes the peer writes at once
#include <cstdlib>

#include "auth/method_fuzz_support.h"
#include "auth/sslca/sslca_handlers.h"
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

// A failure records one of the methods' codes.
bool sslca_coded(int error)
{
    return (error >= 101 && error <= 149) || (error >= 300 && error <= 329);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_method_input(size))
        return 0;
    static Ends ends;
    const bool server = data[0] & 1;
    SSLcaDef *defs = server ? ends.server : (data[0] & 2) ? ends.asym_client : ends.client;

    MethodRun run{server ? auth_sslca_srv_handler : auth_sslca_clnt_handler, defs};
    run.peer_version = 0x50000000;
    fuzz_run_method(data, size, run, sslca_coded);
    return 0;
}
