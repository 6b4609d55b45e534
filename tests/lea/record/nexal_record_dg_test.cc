// The body of a record datagram: the exact bytes of a small record, the
// value items by generic type, and the fields that fail it.
#include <arpa/inet.h>

#include "lea/lea_test_support.h"
#include "lea/record/internal/record_dg.h"
#include "lea/record/nexal_record.h"
#include "lea/record/nexal_uuid.h"

namespace {

// Each test gets a new record and a datagram of type 0x505 that writes into the fixed 512-byte
// buffer.
class RecordDgTest : public LeaTest {
protected:
    void SetUp() override
    {
        LeaTest::SetUp();
        record = nexalrecord_create();
        dg_init(&dg, nullptr, 0x505, buffer, sizeof buffer);
    }
    void TearDown() override
    {
        nexalrecord_destroy(record);
        LeaTest::TearDown();
    }

    // Type 22 is set through nexal_value_set, taking a count and a pointer to the bytes; all other
    // types take their first and second fields through nexal_value_ex_set. The local value is
    // released once the record has it.
    void add(int dict_id, int attr_id, uint32_t type, intptr_t first, intptr_t second = 0)
    {
        nexal_value_ex value{};
        if (type == 22)
            ASSERT_EQ(nexal_value_set(&value, type, first, second), 0);
        else
            ASSERT_EQ(nexal_value_ex_set(&value, type, first, second), 0);
        ASSERT_EQ(nexalrecord_add_value(record, dict_id, attr_id, &value), 0);
        nexal_value_ex_destroy_e(&value);
    }

    nexalrecord *record = nullptr;
    char buffer[512];
    _NexalDatagram dg{};
};

// The written type is the mapping's answer for the generic type.
int lea_type_of(int generic_type)
{
    // Applied to the generic type: 2 becomes 8 and every other type gains 100, so 12 is written as
    // 112 and 39 as 139.
    return generic_type == 2 ? 8 : generic_type + 100;
}

// Each field is written as attribute id, written type, dict id and then its body. Eight fields are
// added, but field 6 is given status 3 and is left out entirely, so the visible count is 7.
TEST_F(RecordDgTest, SmallRecordIsWrittenExactly)
{
    const nexal_uuid uuid = {{1, 2, 3, 4}};
    add(-1, 1, 2, static_cast<intptr_t>(htonl(0x0A000001)));
    add(0, 2, 12, htons(80));
    add(0, 3, 17, reinterpret_cast<intptr_t>("ab"));
    add(0, 4, 21, 0xBEEF);
    add(0, 5, 10, 0x41);
    add(0, 6, 1, 9);
    nexalrecord_field_status_set(record, nexalrecord_table_field_get(record, 6), 3);
    // Dict 2; the UUID goes as d_item(4) followed by its four words, each a d item.
    add(2, 7, 39, reinterpret_cast<intptr_t>(&uuid));
    add(0, 8, 16, -2);

    // 77 is written as the second d item, right after the visible count.
    ASSERT_EQ(nexalrecord__fill_dg(&dg, record, 77, lea_type_of), 0);
    Bytes expected = concat({
        d_item(7), d_item(77),                                        // visible count, position
        d_item(1), d_item(8),   d_item(-1), {0x0A, 0x00, 0x00, 0x01}, // address as held
        d_item(2), d_item(112), d_item(0),  {0x00, 0x50},             // port as held
        d_item(3), d_item(117), d_item(0),  s_item("ab"),             //
        d_item(4), d_item(121), d_item(0),  {0xBE, 0xEF},             // 16-bit, big-endian
        d_item(5), d_item(110), d_item(0),  {0x41},                   //
        d_item(7), d_item(139), d_item(2),  d_item(4),
        d_item(1), d_item(2),   d_item(3),  d_item(4),
        d_item(8), d_item(116), d_item(0),  d_item(-2), //
    });
    EXPECT_EQ(body_of(dg), expected);
    // The total length is the body plus 12 more bytes.
    EXPECT_EQ(dg_get_total_length(&dg), 12 + expected.size());
    EXPECT_EQ(dg_get_datagram_type(&dg), 0x505);
}

// With a null mapping the generic types go out unchanged: 38 for the IPv6 value, followed by its
// 16 raw bytes.
TEST_F(RecordDgTest, WithoutMappingTheGenericTypeIsWritten)
{
    const uint8_t addr[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    nexal_value_ex value{};
    ASSERT_EQ(nexal_value_ipv6_set(&value, addr), 0);
    ASSERT_EQ(nexalrecord_add_value(record, 0, 5, &value), 0);
    add(0, 5, 32, reinterpret_cast<intptr_t>("x"));

    ASSERT_EQ(nexalrecord__fill_dg(&dg, record, 0, nullptr), 0);
    EXPECT_EQ(body_of(dg), concat({d_item(2), d_item(0), d_item(5), d_item(38), d_item(0),
                                   Bytes(addr, addr + 16), d_item(5), d_item(32), d_item(0), s_item("x")}));
}

// Both port types go as the two bytes held (network order), not as a
// 16-bit number as in the value's own datagram form.
TEST_F(RecordDgTest, PortsGoAsHeld)
{
    add(0, 1, 12, htons(80));
    // htons(443) is held as the bytes 0x01 0xBB.
    add(0, 2, 13, htons(443));

    ASSERT_EQ(nexalrecord__fill_dg(&dg, record, 0, nullptr), 0);
    EXPECT_EQ(body_of(dg), concat({d_item(2),
                                   d_item(0), //
                                   d_item(1),
                                   d_item(12),
                                   d_item(0),
                                   {0x00, 0x50}, //
                                   d_item(2),
                                   d_item(13),
                                   d_item(0),
                                   {0x01, 0xBB}}));
}

// Types without a record item fail the record; the fields around them are
// still written.
TEST_F(RecordDgTest, FieldWithoutRecordItemFailsTheRecord)
{
    const uint8_t block[2] = {1, 2};
    // For each of types 22, 3 and 30, field 1 writes its attribute id, type and dict id, but no
    // body. Field 2 is still written in full, and the record returns -1 with
    // NEXAL_ERR_DG_SHORT_WRITE.
    for (uint32_t type : {22u, 3u, 30u}) {
        SCOPED_TRACE(type);
        nexalrecord_destroy(record);
        record = nexalrecord_create();
        // The datagram and the error code are reset so that each type's result stands on its own.
        dg_init(&dg, nullptr, 0x505, buffer, sizeof buffer);
        nexal_errno = 0;
        add(0, 1, type, type == 22 ? 2 : 1, type == 22 ? reinterpret_cast<intptr_t>(block) : 0);
        add(0, 2, 1, 5);
        EXPECT_EQ(nexalrecord__fill_dg(&dg, record, 0, nullptr), -1);
        EXPECT_EQ(nexal_errno, NEXAL_ERR_DG_SHORT_WRITE);
        EXPECT_TRUE(logged("nexalfield_add_field_to_dg: unknown value type"));
        EXPECT_EQ(body_of(dg), concat({d_item(2), d_item(0), d_item(1), d_item(static_cast<int>(type)),
                                       d_item(0), d_item(2), d_item(1), d_item(0), d_item(5)}));
    }
}

TEST_F(RecordDgTest, FullDatagramFailsTheRecord)
{
    // The 30-character text makes an s item of 4 + 31 = 35 bytes, so the body alone needs 8 + 12 +
    // 35 = 55 bytes, more than the 30-byte buffer set up next.
    add(0, 1, 17, reinterpret_cast<intptr_t>("a text too long for the buffer"));
    dg_init(&dg, nullptr, 0x505, buffer, 30);
    EXPECT_EQ(nexalrecord__fill_dg(&dg, record, 0, nullptr), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_DG_SHORT_WRITE);
    EXPECT_TRUE(logged("nexalfield_add_field_to_dg: unable to add field to datagram"));
}

} // namespace
