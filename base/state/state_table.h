// One engine for every handshake written as a table of its states.
//
// A handshake side keeps one table: a row per state with the state's name,
// the kind of input the state reads before its step runs, the bound of that
// input, the step, and whatever else the handshake keeps per state (its
// refusals, the state that follows, the message it reads). A handler call
// goes through hvstate_run: the row of the connection's state is found, the
// call's input is read as the row says, and either the step runs on what
// was read or the handshake's refusal answers; a step never sees input that
// is not of its state's kind. Log lines take the state's name from the
// table (hvstate_name), never its number.
//
// What differs between handshakes (how an input kind is read, what a
// refusal sets on the connection, what the step is given) is the
// handshake's own: it hands the engine a small struct of those calls.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

// A row with nothing beyond the common columns.
struct hvStateNone {};

// One state of a handshake. Kind names what the state reads (each
// handshake has its own kinds); bound is the most bytes it reads (a
// text's bound with its NUL, or the count of bytes), 0 where the kind
// fixes it; Step is the handshake's own step type; Extra holds the
// handshake's further columns.
template <typename Kind, typename Step, typename Extra = hvStateNone> struct hvStateRow {
    int state;
    const char *name;
    Kind input;
    size_t bound;
    Step step;
    Extra extra;
};

// Why a call's input was not read: none was given where the state reads
// some, or what was given is not of the state's kind.
enum class hvStateRefusal { missing, malformed };

// The row of the state, or null for a state the table does not have.
template <typename Row> const Row *hvstate_find(std::span<const Row> rows, int state)
{
    for (const Row &row : rows)
        if (row.state == state)
            return &row;
    return nullptr;
}

// The state's name for a log line; "unknown" for a state the table does
// not have.
template <typename Row> const char *hvstate_name(std::span<const Row> rows, int state)
{
    const Row *row = hvstate_find(rows, state);
    return row ? row->name : "unknown";
}

// Runs one handler call in the given state. Ops is the handshake's struct
// of calls, each bound to the connection it serves:
//   int unknown(int state)                       a state the table lacks
//   std::optional<int> enter(const Row &row)     before the input is read:
//                                                nothing to go on, or the
//                                                call's result
//   bool read(const Row &row, const void *data, int len, Input *in)
//                                                the whole input, as the
//                                                row's kind asks
//   int refuse(const Row &row, hvStateRefusal why)
//   int step(const Row &row, const Input &in)
//   int leave(const Row &row, int rc)            after the step; the result
// A call without data, or with none of it, counts as missing input when
// its read fails.
template <typename Row, typename Input, typename Ops>
int hvstate_run(std::span<const Row> rows, int state, const void *data, int len, Ops &ops)
{
    const Row *row = hvstate_find(rows, state);
    if (!row)
        return ops.unknown(state);
    if (const std::optional<int> rc = ops.enter(*row))
        return *rc;
    Input in{};
    if (!ops.read(*row, data, len, &in)) {
        const bool has_input = data && len > 0;
        return ops.refuse(*row, has_input ? hvStateRefusal::malformed : hvStateRefusal::missing);
    }
    return ops.leave(*row, ops.step(*row, in));
}
