// Runs the local method's client against arbitrary server bytes over a
// socket pair, with or without an exchange file. Asked to, the target
// answers as a true server would: its proof is the HMAC of the file's bytes
// under the server label, the other bytes after it. The run ends; it
// returns to the handshake only when the server's proof was that HMAC, and
// then the client sent its start word and its own proof, the HMAC under
// the client label; otherwise no more than the start word.
//   byte 0: bit 0 plant the exchange file; bit 1 send the true proof first
//   bytes 1-20: the file's content
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sic/fuzz_method_support.h"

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
    const std::string rest(reinterpret_cast<const char *>(data) + 21, size - 21);
    const std::string peer = data[0] & 2 ? fuzz_local_proof(defs->server_label, secret) + rest : rest;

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
    std::string sent;
    fuzz_take_sent(sv[1], sent);
    close(sv[1]);
    unlink(file.c_str());
    if (!ended) {
        fprintf(stderr, "the method did not end\n");
        std::abort();
    }
    const uint32_t one = htonl(1);
    const std::string start(reinterpret_cast<const char *>(&one), sizeof one);
    if (side.returned) {
        if (!plant || peer.substr(0, SIC_LOCAL_SECRET_LEN) != fuzz_local_proof(defs->server_label, secret)) {
            fprintf(stderr, "accepted a server proof that is not the file's HMAC\n");
            std::abort();
        }
        if (sent != start + fuzz_local_proof(defs->client_label, secret)) {
            fprintf(stderr, "sent %zu bytes, not the start word and the client's proof\n", sent.size());
            std::abort();
        }
    } else if (sent.size() > start.size() || start.compare(0, sent.size(), sent) != 0) {
        fprintf(stderr, "sent %zu bytes to a server that did not prove itself\n", sent.size());
        std::abort();
    }
    return 0;
}
