// Runs the local method's client against arbitrary server bytes over a
// socket pair, with or without an exchange file. The run ends; when it
// returns to the handshake, the server's proof was the HMAC of the file's
// bytes under the server label.
//   byte 0: bit 0 plant the exchange file; bytes 1-20 its content
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sic/fuzz_method_support.h"
#include "sic/methods/internal/sic_local_internal.h"

namespace {

sicLocal *defs;

int side_handler(FwConn *conn, void *, int)
{
    if (conn->value == 0)
        return fuzz_enter_method(conn, auth_local_clnt_handler, defs);
    static_cast<FuzzSide *>(conn->opaque)->returned = conn->value == kFuzzMethodReturn;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 21)
        return 0;
    fuzz_env();
    if (!defs)
        defs = fuzz_local_defs();
    // A socket pair has no ports: the file is named from two zeros.
    const std::string file = sic__local_file_name(defs, 0, 0);
    unlink(file.c_str());
    const bool plant = data[0] & 1;
    const std::string secret(reinterpret_cast<const char *>(data) + 1, 20);
    const std::string peer(reinterpret_cast<const char *>(data) + 21, size - 21);

    FuzzSide side;
    int sv[2];
    fuzz_pair(sv);
    fuzz_start_side(sv[0], side_handler, &side);
    // The client clears the name first; the file comes after its start.
    if (plant) {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, secret.data(), 20) != 20)
            std::abort();
        close(fd);
    }
    fuzz_feed(sv[1], peer);
    bool ended = fuzz_turn_until([&] { return side.ended; });
    close(sv[1]);
    unlink(file.c_str());
    if (!ended) {
        fprintf(stderr, "the method did not end\n");
        std::abort();
    }
    if (side.returned) {
        unsigned char proof[SIC_LOCAL_SECRET_LEN];
        if (!plant || peer.size() < 20 ||
            sic__local_proof(defs->server_label, reinterpret_cast<const unsigned char *>(secret.data()),
                             proof) < 0 ||
            memcmp(proof, peer.data(), 20) != 0) {
            fprintf(stderr, "accepted a server proof that is not the file's HMAC\n");
            std::abort();
        }
    }
    return 0;
}
