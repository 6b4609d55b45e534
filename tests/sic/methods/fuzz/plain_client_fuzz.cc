// Runs the client side of "deny" or "none" as the client handshake enters
// it, against arbitrary server bytes over a socket pair, and reads the
// server's verdict after a method that returned. "deny" ends the
// connection at once and never returns; "none" returns at once and reads
// nothing, so the verdict is the server's first four bytes.
//   byte 0: bit 0 "none", else "deny"
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sic/fuzz_method_support.h"

namespace {

// The handshake's state of the verdict read after the method.
constexpr int kVerdict = 9;

struct Side : FuzzSide {
    bool none = false;
    bool verdict_read = false;
    uint32_t verdict = 0;
};

// The handshake around the method: enters it, and once it returned asks
// for the verdict, as the client handshake does.
int side_handler(FwConn *conn, void *data, int len)
{
    Side *side = static_cast<Side *>(static_cast<FuzzSide *>(conn->opaque));
    if (conn->value == 0) {
        const int rc =
            fuzz_enter_method(conn, side->none ? auth_none_clnt_handler : auth_deny_clnt_handler, nullptr);
        if (rc <= 0 || conn->value != kFuzzMethodReturn)
            return rc;
    }
    if (conn->value == kFuzzMethodReturn) {
        side->returned = true;
        return sic__ask(conn, kVerdict, 4);
    }
    if (conn->value == kVerdict && data && len == 4) {
        uint32_t word;
        memcpy(&word, data, 4);
        side->verdict = ntohl(word);
        side->verdict_read = true;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_env();
    Side side;
    side.none = data[0] & 1;
    const std::string server(reinterpret_cast<const char *>(data) + 1, size - 1);

    int sv[2];
    fuzz_pair(sv);
    fuzz_start_side(sv[0], side_handler, &side);
    fuzz_feed(sv[1], server);
    const bool ended = fuzz_turn_until([&] { return side.ended; });
    close(sv[1]);
    fuzz_expect_end(ended, side, side.none ? "none" : "deny", side.none);
    if (side.none && server.size() >= 4) {
        uint32_t first;
        memcpy(&first, server.data(), 4);
        if (!side.verdict_read || side.verdict != ntohl(first)) {
            fprintf(stderr, "the verdict is not the server's first four bytes\n");
            std::abort();
        }
    }
    return 0;
}
