// The tables of the nested handlers this layer pushes on a handshake: both
// sides of the "local", "deny" and "none" methods, and the address exchange
// of old peers. Each side keeps one table of hvStateRow that hvstate_run
// drives, its input read through the SIC reader as the other handshakes'
// is: a row names its state, says what the state reads, and gives its step,
// the state that follows it and its refusal of input not of its kind.
#pragma once

#include <span>
#include <type_traits>

#include "base/state/state_table.h"
#include "sic/conn/internal/sic_state_table.h"
#include "sic/conn/sic_conn_status.h"

// A step runs on what its state read; next is the state its row says
// follows, which the step moves to before it sends or asks.
template <typename Record>
using SicMethodStep = int (*)(FwConn *conn, Record *record, const SicInput &in, int next);

template <typename Record> struct SicMethodFlow {
    // The state that follows; -1 where the handler ends or returns.
    int next;
    // Sets the error of a call without the input the state reads, or with
    // input not of its kind, and gives the handler's result; null where the
    // state takes any call (SicInputKind::ignored).
    int (*refused)(FwConn *conn, Record *record);
};

// A row without a step only asks for the input of the state that follows,
// of the size that state's row reads.
template <typename Record>
using SicMethodStateRow = hvStateRow<SicInputKind, SicMethodStep<Record>, SicMethodFlow<Record>>;

// One side: its handler's name, for its lines and its steps, its table, and
// its answer to a state the table lacks (the handler's result).
template <typename Record> struct SicMethodSide {
    const char *who;
    std::span<const SicMethodStateRow<Record>> states;
    int (*unknown)(FwConn *conn, const char *who, int state);
};

template <typename Record> struct SicMethodOps : SicStateOps<Record> {
    const SicMethodSide<Record> *side;

    int unknown(int state) { return side->unknown(this->conn, side->who, state); }
    int refuse(const SicMethodStateRow<Record> &row, hvStateRefusal)
    {
        return row.extra.refused(this->conn, this->record);
    }
    int step(const SicMethodStateRow<Record> &row, const SicInput &in)
    {
        if (!row.step)
            return sic__state_ask(side->states, this->conn, row.extra.next, 0);
        return row.step(this->conn, this->record, in, row.extra.next);
    }
};

// Runs one handler call of the side in the connection's state.
template <typename Record>
int sic__method_run(const SicMethodSide<Record> &side, FwConn *conn, std::type_identity_t<Record> *record,
                    const void *data, int len)
{
    SicMethodOps<Record> ops{{conn, record}, &side};
    return hvstate_run<SicMethodStateRow<Record>, SicInput>(side.states, conn->value, data, len, ops);
}

// Names the step the connection is in, so that whatever ends the method
// names it: the side's handler and its state's name from the table, no
// state for one the table lacks.
template <typename Record> void sic__method_step(const SicMethodSide<Record> &side, FwConn *conn)
{
    const SicMethodStateRow<Record> *row = hvstate_find(side.states, conn->value);
    sic_set_step(conn, side.who, row ? row->name : nullptr);
}
