// The states of a TLS connection as one table: each state's name, the
// calls it takes, the handshake step it runs, where its reads and writes go
// and what a shutdown does in it. A call whose work depends on the state
// goes through the state engine, so that a state that does not take it is
// refused by name; a state changes only through hvxssl__set_state, which
// logs the move by name.
#pragma once

#include <openssl/ssl.h>

#include <optional>
#include <span>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "base/state/state_table.h"

// The calls whose work depends on the state, as the bits of the column of
// the calls a state takes.
enum : unsigned {
    HVXSSL_CALL_NEGOTIATE = 1u << 0, // one handshake step
    HVXSSL_CALL_STOP = 1u << 1,      // ending TLS while the connection goes on in clear
    HVXSSL_CALL_SHUTDOWN = 1u << 2,  // closing the connection
};

// Where the connection's reads and writes go: through TLS, through TLS
// while the bound connection waits for the peer's close notification, or
// straight to the socket once TLS has stopped.
enum class hvxssl__Io { tls, wait_for_stop, socket };

// What a shutdown does: starts it, finds it started, or ends at once
// since the peer has closed already.
enum class hvxssl__Close { start, already, peer_closed };

struct hvxssl__StateCols {
    hvxssl__Io io;
    hvxssl__Close close;
};

// The step of a negotiating state: the TLS library's handshake call.
using hvxssl__Handshake = int (*)(SSL *ssl);

using hvxssl__StateRow = hvStateRow<unsigned, hvxssl__Handshake, hvxssl__StateCols>;

// The table, one row per state of hvxSSL_state.
std::span<const hvxssl__StateRow> hvxssl__states();
// The state's name for a log line, "unknown" for a number the table lacks.
const char *hvxssl__state_name(int state);
// Where the connection's reads and writes go in its state (through TLS for
// a state the table lacks).
hvxssl__Io hvxssl__state_io(const _hvxSSL *conn);
// Moves the connection to the state, with a debug line naming both states.
void hvxssl__set_state(_hvxSSL *conn, hvxSSL_state state);

// The calls a call hands the engine: the connection's row takes the call
// or the refusal answers with the state's name ("unknown" for a number the
// table lacks); nothing is read from the peer, so the input is empty.
template <class Step, class Refuse> struct hvxssl__CallOps {
    unsigned call;
    Step &step_fn;
    Refuse &refuse_fn;

    int unknown(int state) { return refuse_fn(hvxssl__state_name(state)); }
    std::optional<int> enter(const hvxssl__StateRow &) { return std::nullopt; }
    bool read(const hvxssl__StateRow &row, const void *, int, hvStateNone *)
    {
        return (row.input & call) != 0;
    }
    int refuse(const hvxssl__StateRow &row, hvStateRefusal) { return refuse_fn(row.name); }
    int step(const hvxssl__StateRow &row, const hvStateNone &) { return step_fn(row); }
    int leave(const hvxssl__StateRow &, int rc) { return rc; }
};

// Runs a call in the connection's state: step(row) when the state takes
// the call, else refuse(state name), which writes the call's line.
template <class Step, class Refuse>
int hvxssl__run_call(const _hvxSSL *conn, unsigned call, Step &&step, Refuse &&refuse)
{
    hvxssl__CallOps<Step, Refuse> ops{call, step, refuse};
    return hvstate_run<hvxssl__StateRow, hvStateNone>(hvxssl__states(), conn->state, nullptr, 0, ops);
}
