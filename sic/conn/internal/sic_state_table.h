// What the tables of the SIC handshakes share: the client's and the
// server's main handlers, the method negotiation of either side and the old
// single-method choice. Each is a table of hvStateRow that hvstate_run
// drives: a row names its state, says which SicInputKind it reads and gives
// the step that runs on what the reader took, with the side's record. A
// handler adds its own calls for a state its table lacks and for a refusal,
// and its own entry and leave where it names its steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/state/state_table.h"
#include "runtime/conn/fwasync.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/internal/sic_reader.h"

template <typename Record> using SicStep = int (*)(FwConn *conn, Record *record, const SicInput &in);

// A row's bound is a text's bound with its NUL, or the count of bytes.
template <typename Record, typename Extra = hvStateNone>
using SicStateRow = hvStateRow<SicInputKind, SicStep<Record>, Extra>;

// The calls every SIC table makes alike: the input is read through the
// reader, the whole input and nothing more, and the step runs on the side's
// record. A resumed connection calls with an empty buffer: the length tells.
template <typename Record> struct SicStateOps {
    FwConn *conn;
    Record *record;

    template <typename Row> std::optional<int> enter(const Row &) { return std::nullopt; }
    template <typename Row> bool read(const Row &row, const void *data, int len, SicInput *in)
    {
        return sic__read_input(data, len, row.input, row.bound, in) == 0;
    }
    template <typename Row> int step(const Row &row, const SicInput &in)
    {
        return row.step(conn, record, in);
    }
    template <typename Row> int leave(const Row &, int rc) { return rc; }
};

// How many bytes the state asks the connection for: a fixed-size kind's
// size, or len for a text whose length the peer announced.
template <typename Row> uint32_t sic__state_size(const Row &row, uint32_t len)
{
    return row.input == SicInputKind::text ? len : sic__input_size(row.input, row.bound);
}

// Moves to a state of the table that reads input and asks for it. The
// state is one of the table's own, named by its handler.
template <typename Row> int sic__state_ask(std::span<const Row> rows, FwConn *conn, int state, uint32_t len)
{
    return sic__ask(conn, state, sic__state_size(*hvstate_find(rows, state), len));
}

// The sub-handlers refuse per state. Each sets the connection's error (and
// writes its line) and returns -1.
struct SicSubRefusals {
    int (*missing)(FwConn *conn);   // no input where the state reads some
    int (*malformed)(FwConn *conn); // input not of the state's kind
};

template <typename Record> using SicState = SicStateRow<Record, SicSubRefusals>;

template <typename Record> struct SicSubOps : SicStateOps<Record> {
    int refuse(const SicState<Record> &row, hvStateRefusal why)
    {
        return why == hvStateRefusal::missing ? row.extra.missing(this->conn)
                                              : row.extra.malformed(this->conn);
    }
};
