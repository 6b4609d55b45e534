// A handshake sub-handler as a table of its states (the method negotiation
// of either side, the old single-method choice): each row names the state,
// says what it reads and how it refuses input that is missing or not of
// that kind, and gives the step that runs on what was read. The handler
// finds the row and lets sic__run_state read the input through the reader
// before the step sees it.
#pragma once

#include <cstddef>

#include "runtime/conn/fwasync.h"
#include "sic/conn/internal/sic_reader.h"

template <typename Record> struct SicState {
    int state;
    const char *name;
    SicInputKind input;
    size_t n; // a text's bound with its NUL, or the count of bytes
    int (*step)(FwConn *conn, Record *record, const SicInput &in);
    // Each sets the connection's error (and writes its line); -1.
    int (*missing)(FwConn *conn);   // no input where the state reads some
    int (*malformed)(FwConn *conn); // input not of the state's kind
};

// The row of the state, or null for a state the table does not have.
template <typename Record, size_t N>
const SicState<Record> *sic__state_row(const SicState<Record> (&table)[N], int state)
{
    for (const SicState<Record> &row : table)
        if (row.state == state)
            return &row;
    return nullptr;
}

// How many bytes the state asks the connection for: a fixed-size kind's
// size, or len for a text whose length the peer announced.
template <typename Record> uint32_t sic__state_size(const SicState<Record> &row, uint32_t len)
{
    return row.input == SicInputKind::text ? len : sic__input_size(row.input, row.n);
}

// Reads the call's input as the row says and runs its step, or refuses it.
// A resumed connection calls with an empty buffer: the length tells.
template <typename Record>
int sic__run_state(FwConn *conn, Record *record, const SicState<Record> &row, const void *data, int len)
{
    SicInput in;
    if (sic__read_input(data, len, row.input, row.n, &in) < 0)
        return data && len > 0 ? row.malformed(conn) : row.missing(conn);
    return row.step(conn, record, in);
}
