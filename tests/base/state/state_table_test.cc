// The handshake engine: which of a handshake's calls a handler call reaches,
// in which order, and with what.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/state/state_table.h"

namespace {

enum class Kind { none, word };

struct Word {
    uint32_t value;
};

struct Trace;
using Step = int (*)(Trace &trace, const Word &in);
using Row = hvStateRow<Kind, Step>;

// What the engine called, in order.
struct Trace {
    std::string calls;
    bool stop_on_enter = false;
};

int echo_step(Trace &trace, const Word &in)
{
    trace.calls += "step(" + std::to_string(in.value) + ") ";
    return int(in.value);
}

int hello_step(Trace &trace, const Word &)
{
    trace.calls += "hello ";
    return 7;
}

const Row rows[] = {
    {1, "greeting", Kind::none, 0, hello_step, {}},
    {2, "number", Kind::word, 4, echo_step, {}},
};

// A handshake whose word kind is exactly four bytes in host order.
struct Ops {
    Trace &trace;
    int unknown(int state)
    {
        trace.calls += "unknown(" + std::to_string(state) + ")";
        return -9;
    }
    std::optional<int> enter(const Row &row)
    {
        trace.calls += std::string("enter(") + row.name + ") ";
        if (trace.stop_on_enter)
            return 5;
        return std::nullopt;
    }
    bool read(const Row &row, const void *data, int len, Word *in)
    {
        if (row.input == Kind::none)
            return !data || len == 0;
        if (!data || len != int(row.bound))
            return false;
        memcpy(&in->value, data, 4);
        return true;
    }
    int refuse(const Row &row, hvStateRefusal why)
    {
        trace.calls +=
            std::string(why == hvStateRefusal::missing ? "missing(" : "malformed(") + row.name + ")";
        return -1;
    }
    int step(const Row &row, const Word &in) { return row.step(trace, in); }
    int leave(const Row &row, int rc)
    {
        trace.calls += std::string("leave(") + row.name + "," + std::to_string(rc) + ")";
        return rc;
    }
};

TEST(StateTable, EachCallReachesTheHandshakesCallsInOrder)
{
    const uint32_t five = 5;
    const char two[2] = {1, 2};
    struct Case {
        int state;
        const void *data;
        int len;
        bool stop_on_enter;
        int rc;
        const char *calls;
    } cases[] = {
        {1, nullptr, 0, false, 7, "enter(greeting) hello leave(greeting,7)"},
        {2, &five, 4, false, 5, "enter(number) step(5) leave(number,5)"},
        // A state that reads some input refuses a call without it, and
        // one whose input is not of its kind; the step never runs.
        {2, nullptr, 0, false, -1, "enter(number) missing(number)"},
        {2, &five, 0, false, -1, "enter(number) missing(number)"},
        {2, two, 2, false, -1, "enter(number) malformed(number)"},
        // Input where the state reads none is not of its kind.
        {1, two, 2, false, -1, "enter(greeting) malformed(greeting)"},
        {3, &five, 4, false, -9, "unknown(3)"},
        // The handshake may answer before anything is read.
        {2, &five, 4, true, 5, "enter(number) "},
    };
    for (const Case &c : cases) {
        Trace trace;
        trace.stop_on_enter = c.stop_on_enter;
        Ops ops{trace};
        const int rc = hvstate_run<Row, Word>(rows, c.state, c.data, c.len, ops);
        EXPECT_EQ(rc, c.rc) << c.calls;
        EXPECT_EQ(trace.calls, c.calls);
    }
}

TEST(StateTable, NamesAStateFromItsRow)
{
    EXPECT_STREQ(hvstate_name<Row>(rows, 2), "number");
    EXPECT_STREQ(hvstate_name<Row>(rows, 1), "greeting");
    EXPECT_STREQ(hvstate_name<Row>(rows, 0), "unknown");
    EXPECT_EQ(hvstate_find<Row>(rows, 4), nullptr);
}

} // namespace
