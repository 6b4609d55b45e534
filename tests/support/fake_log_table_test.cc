/*
 * Checks the fake log server's helpers: table_from_text builds a fakelea::Table from line
 * commands, and frame splits a long body into session-layer fragments whose bytes are matched
 * against ones built item by item with Writer.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/fake_log_table.h"
#include "support/fake_log_wire.h"

namespace {

using fakelea::table_from_text;

TEST(FakeLogTable, ReadsEveryKindOfLine)
{
    fakelea::Table t = table_from_text(R"(# two logs
log fw.log 3
dict 0 9 1
entry 0 time
entry 1 the action
dict 4 10 0
entry 80 http
record
field 0 13 -1 1704164645
field 1 8 -1 10.0.0.1
field 2 14 -1 two words
mark-end
switch fw.log.1 4
drop
record
fill 2 14 -1 5 x
field 3 24 -1 <1,2,3,ff>
field 4 25 -1 2001:db8::1
repeat 3
end drop
log fw.adtlog 9
)");
    ASSERT_EQ(t.logs.size(), 2u);
    const fakelea::Log &log = t.logs[0];
    EXPECT_EQ(log.file_id, 3);
    ASSERT_EQ(log.dicts.size(), 2u);
    EXPECT_EQ(log.dicts[0].entries[1].text, "the action");
    EXPECT_EQ(log.dicts[1].entries[0].value, 80);
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].fields[1].number, 0x0A000001);
    EXPECT_EQ(log.records[0].fields[2].text, "two words");
    EXPECT_EQ(log.records[1].fields[0].text, "xxxxx");
    EXPECT_EQ(log.records[1].fields[1].uuid[3], 0xffu);
    EXPECT_EQ(log.records[1].fields[2].ip6[3], 0xb8);
    // mark-end, switch and drop all follow the first record, so each holds 1, the count of records
    // read by then.
    EXPECT_EQ(log.end_index, 1);
    ASSERT_EQ(log.switches.size(), 1u);
    EXPECT_EQ(log.switches[0].at, 1);
    EXPECT_EQ(log.drop_at, 1);
    EXPECT_EQ(log.stream_length(), 6);
    EXPECT_EQ(log.close, fakelea::Close::drop);
    // The last log has no end drop line, so it keeps Close::stay.
    EXPECT_EQ(t.logs[1].close, fakelea::Close::stay);
}

TEST(FakeLogTable, RefusesWhatItCannotRead)
{
    // Each text is refused: a record before any log, a three-part address, an entry with no dict,
    // a fill of type 5, and an unknown word.
    for (const char *text : {"record\n", "log fw.log 1\nfield 1 8 -1 10.0.0\n", "log fw.log 1\nentry 1 x\n",
                             "log fw.log 1\nrecord\nfill 1 5 -1 3 x\n", "log fw.log 1\nfrobnicate\n"})
        EXPECT_THROW(table_from_text(text), std::invalid_argument) << text;
}

TEST(FakeLogWire, LongBodiesGoInFragmentsOfTheSessionLayer)
{
    // 70000 bytes exceed 65536, so they go as ceil(70000 / 65036) = 2 fragments of 65036 and 4964
    // bytes, the first numbered 1 because id starts at 0.
    std::string body(70000, 'r');
    uint32_t id = 0;
    std::string bytes = fakelea::frame(0x505, 9, body, &id);
    // Two fragments: 12 header bytes, 22 bytes of fragment items, the piece.
    ASSERT_EQ(bytes.size(), 2 * (12 + 22) + body.size());
    fakelea::Writer first;
    first.d(12 + 22 + 65036).c(1).c(1).h(17).d(9).h(0x505).d(1).d(0).d(2).d(70000).d(65036);
    EXPECT_EQ(bytes.substr(0, first.bytes.size()), first.bytes);
    size_t second = 12 + 22 + 65036;
    fakelea::Writer next;
    next.d(12 + 22 + 4964).c(1).c(1).h(17).d(9).h(0x505).d(1).d(1).d(2).d(70000).d(4964);
    EXPECT_EQ(bytes.substr(second, next.bytes.size()), next.bytes);
    EXPECT_EQ(fakelea::frame(0x503, 9, "ab", &id), std::string("\0\0\0\x0e\1\1\x05\x03\0\0\0\x09"
                                                               "ab",
                                                               14));
}

} // namespace
