// Runs the server side of "deny" or "none" as the server handshake enters
// it, against arbitrary client bytes over a socket pair, and reads what it
// sent. "deny" sends the failure verdict, the integer 0, and closes the
// connection once it went out, without returning to the handshake; "none"
// returns at once and sends nothing (the handshake sends the verdict after
// it). Neither reads the client's bytes.
//   byte 0: bit 0 "none", else "deny"; bit 1 the client hangs up before
//           the method runs
//   the rest: the client's bytes
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sic/fuzz_method_support.h"

namespace {

struct Side : FuzzSide {
    bool none = false;
};

// The handshake around the method: enters it, and ends the connection once
// the method returned (the verdict the handshake would send is not the
// method's).
int side_handler(FwConn *conn, void *, int)
{
    Side *side = static_cast<Side *>(static_cast<FuzzSide *>(conn->opaque));
    if (conn->value == 0) {
        const int rc =
            fuzz_enter_method(conn, side->none ? auth_none_srv_handler : auth_deny_srv_handler, nullptr);
        if (rc <= 0 || conn->value != kFuzzMethodReturn)
            return rc;
    }
    side->returned = conn->value == kFuzzMethodReturn;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_env();
    // A client that went away makes the server's write fail, not the
    // process end, as in the daemon and the tools.
    static bool ignoring_sigpipe = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    if (!ignoring_sigpipe)
        std::abort();
    Side side;
    side.none = data[0] & 1;
    const bool hung_up = data[0] & 2;
    const std::string client(reinterpret_cast<const char *>(data) + 1, size - 1);

    int sv[2];
    fuzz_pair(sv);
    if (hung_up)
        close(sv[1]);
    fuzz_start_side(sv[0], side_handler, &side);
    if (!hung_up)
        fuzz_feed(sv[1], client);
    const bool ended = fuzz_turn_until([&] { return side.ended; });
    std::string sent;
    const bool closed = hung_up || fuzz_take_sent(sv[1], sent);
    if (!hung_up)
        close(sv[1]);
    fuzz_expect_end(ended, side, side.none ? "none" : "deny", side.none);
    if (!closed) {
        fprintf(stderr, "the connection was not closed\n");
        std::abort();
    }
    // The failure verdict alone for "deny"; nothing of its own for "none".
    if (sent != (side.none || hung_up ? std::string() : std::string(4, '\0'))) {
        fprintf(stderr, "\"%s\" sent %zu bytes that are not its verdict\n", side.none ? "none" : "deny",
                sent.size());
        std::abort();
    }
    return 0;
}
