// Runs the local method's server against arbitrary client bytes over a
// socket pair, with or without a stale exchange file in the way. Asked to,
// the target answers as a true client would: after the start word it reads
// the secret from the exchange file and sends its HMAC under the client
// label. The run ends; the server's proof is the HMAC of the secret under
// the server label, and the run returns to the handshake exactly when the
// client's proof was the true one.
//   byte 0: bit 0 send the true proof after the start word (the first four
//           client bytes), the other bytes after it; bit 1 leave a stale
//           exchange file
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sic/fuzz_method_support.h"

namespace {

sicLocal *defs;

int side_handler(FwConn *conn, void *, int)
{
    if (conn->value == 0)
        return fuzz_enter_method(conn, auth_local_srv_handler, defs);
    static_cast<FuzzSide *>(conn->opaque)->returned = conn->value == kFuzzMethodReturn;
    return 0;
}

void write_exactly(int fd, const std::string &bytes)
{
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_env();
    if (!defs)
        defs = fuzz_local_defs();
    // A socket pair has no ports: the file is named from two zeros.
    const std::string file = sic__local_file_name(defs, 0, 0);
    unlink(file.c_str());
    const bool truthful = data[0] & 1;
    if (data[0] & 2) {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            std::abort();
        write_exactly(fd, "stale");
        close(fd);
    }
    const std::string client(reinterpret_cast<const char *>(data) + 1, size - 1);

    FuzzSide side;
    int sv[2];
    fuzz_pair(sv);
    fuzz_start_side(sv[0], side_handler, &side);

    std::string sent, secret;
    if (truthful && client.size() >= 4) {
        write_exactly(sv[1], client.substr(0, 4));
        fuzz_turn_until([&] {
            fuzz_take_sent(sv[1], sent);
            return sent.size() >= SIC_LOCAL_SECRET_LEN || side.ended;
        });
        // The file holds the secret from the server's proof on until the
        // client's proof arrives.
        int fd = open(file.c_str(), O_RDONLY);
        char bytes[SIC_LOCAL_SECRET_LEN];
        if (fd >= 0 && read(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes))
            secret.assign(bytes, sizeof bytes);
        if (fd >= 0)
            close(fd);
        const std::string answer =
            secret.empty() ? std::string() : fuzz_local_proof(defs->client_label, secret);
        fuzz_feed(sv[1], answer + client.substr(4));
    } else {
        fuzz_feed(sv[1], client);
    }
    const bool ended = fuzz_turn_until([&] { return side.ended; });
    fuzz_take_sent(sv[1], sent);
    close(sv[1]);
    unlink(file.c_str());
    if (!ended) {
        fprintf(stderr, "the method did not end\n");
        std::abort();
    }
    if (!secret.empty() &&
        sent.compare(0, SIC_LOCAL_SECRET_LEN, fuzz_local_proof(defs->server_label, secret)) != 0) {
        fprintf(stderr, "the server's proof is not the HMAC of the secret under the server label\n");
        std::abort();
    }
    if (side.returned != !secret.empty()) {
        fprintf(stderr, side.returned ? "accepted a client proof that is not the secret's HMAC\n"
                                      : "refused the true client proof\n");
        std::abort();
    }
    return 0;
}
