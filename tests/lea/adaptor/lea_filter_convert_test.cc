// Between LEA and generic values and records: the type tables both ways,
// one value back into its LEA form, and whole records.
#include <arpa/inet.h>

#include <cstring>

#include "lea/adaptor/lea_filter_record.h"
#include "lea/adaptor/lea_filter_vt.h"
#include "lea/lea_test_support.h"
#include "lea/record/nexal_record.h"
#include "lea/record/nexal_uuid.h"

namespace {

using ConvertTest = LeaTest;

// Walks LEA types 1 to 25 through both tables. The index into generic is the LEA type and the
// entry is its generic type. For example, LEA 1 goes to generic 6 and generic 6 comes back to LEA
// 1, so each pair must round-trip exactly. Index 0 only keeps the table aligned and holds -1.
TEST_F(ConvertTest, TypeTablesMapBothWays)
{
    const int generic[26] = {-1, 6,  7,  8,  9,  1,  10, 11, 2,  14, 12, 13, 15,
                             16, 17, 18, 19, 21, 32, 33, 34, 35, 36, 37, 39, 38};
    for (int lea = 1; lea <= 25; ++lea) {
        EXPECT_EQ(lea_filter_vt_lea_to_nexal(lea), generic[lea]) << lea;
        EXPECT_EQ(lea_filter_vt_nexal_to_lea(generic[lea]), lea) << lea;
    }
    // LEA types outside 1 to 25 have no generic form and give -1.
    EXPECT_EQ(lea_filter_vt_lea_to_nexal(0), -1);
    EXPECT_EQ(lea_filter_vt_lea_to_nexal(26), -1);
    // Generic 22 appears nowhere in the table. Inside the range, a missing entry gives 0 and is
    // logged.
    EXPECT_EQ(lea_filter_vt_nexal_to_lea(22), 0);
    EXPECT_TRUE(logged("lea_filter_vt_nexal_to_lea: g_nexal_to_lea[vt] == 0"));
    // Generic types above the table, and negative ones, also give 0.
    EXPECT_EQ(lea_filter_vt_nexal_to_lea(41), 0);
    EXPECT_EQ(lea_filter_vt_nexal_to_lea(-1), 0);
}

TEST_F(ConvertTest, AGenericValueGoesBackToItsLeaForm)
{
    // error starts at 1 so that the first call is seen to reset it to 0 on success.
    nexal_value_ex value{};
    int error = 1;
    value.type = 10;
    value.value.byte = 200;
    EXPECT_EQ(lea_filter_value_nexal_to_lea(&value, &error).byte, 200);
    EXPECT_EQ(error, 0);
    // The two-byte and four-byte forms pass through in network order untouched; both sides use
    // htons or htonl.
    value.type = 12;
    value.value.half = htons(443);
    EXPECT_EQ(lea_filter_value_nexal_to_lea(&value, &error).port, htons(443));
    value.type = 2;
    value.value.word = htonl(0x0A000001);
    EXPECT_EQ(lea_filter_value_nexal_to_lea(&value, &error).addr, htonl(0x0A000001));
    // Generic 38 is a 16-byte value, compared bytewise with memcmp.
    value.type = 38;
    for (int i = 0; i < 16; ++i)
        value.value.bytes[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(memcmp(lea_filter_value_nexal_to_lea(&value, &error).bytes, value.value.bytes, 16), 0);

    char text[] = "copied";
    value.type = 33;
    value.value.text = text;
    lea_value_cell cell = lea_filter_value_nexal_to_lea(&value, &error);
    // The text comes back in new storage rather than as the caller's pointer, so the caller must
    // free it, as the next lines do.
    EXPECT_NE(cell.text, text);
    EXPECT_STREQ(cell.text, "copied");
    free(const_cast<char *>(cell.text));

    // Generic 39 does have a table entry (LEA 24), yet its value is still refused; 22 and 0 have
    // no entry at all. Each one sets error to -1.
    for (uint32_t unsupported : {39u, 22u, 0u}) {
        value.type = unsupported;
        lea_filter_value_nexal_to_lea(&value, &error);
        EXPECT_EQ(error, -1) << unsupported;
    }
    EXPECT_TRUE(logged("lea_filter_value_nexal_to_lea: specified virtual type is not supported by LEA"));
}

// A generic record with one field per (attribute, generic type, status).
class RecordConvertTest : public LeaTest {
protected:
    // Destroys the record that each test fills through add.
    void TearDown() override
    {
        nexalrecord_destroy(record);
        LeaTest::TearDown();
    }
    // Adds one field for attr with dict id attr + 100, so attribute 1 carries dict id 101. A
    // nonzero status is set on the field after it is added; status 0 is left as it is.
    void add(int attr, uint32_t type, intptr_t first, int status = 0)
    {
        nexal_value_ex *value = nexal_value_ex_create();
        ASSERT_EQ(nexal_value_ex_set(value, type, first, 0), 0);
        nexalfield *field = nexalfield_create_reusable(attr + 100, attr, value);
        // The test's own handles to the value and field are dropped right after use, and the
        // record is read later without them.
        nexal_value_ex_destroy(value);
        ASSERT_EQ(nexalrecord_add_field(record, field), 0);
        if (status != 0) {
            ASSERT_EQ(nexalrecord_field_status_set(record, field, status), 0);
        }
        nexalfield_destroy(field);
    }

    // Each test object gets a fresh record, which TearDown destroys.
    nexalrecord *record = nexalrecord_create();
};

// Fields with status 1 or 3 are left out, while status 0 and 2 pass. Five fields therefore give
// three LEA fields, for attributes 1, 3 and 5 in the order they were added.
TEST_F(RecordConvertTest, OnlyVisibleFieldsBecomeLeaFieldsInOrder)
{
    add(1, 6, 7);
    add(2, 17, reinterpret_cast<intptr_t>("hidden"), 1);
    add(3, 17, reinterpret_cast<intptr_t>("shown for the pass"), 2);
    add(4, 1, 9, 3);
    add(5, 12, htons(80));
    lea_record_type *lea = nullptr;
    ASSERT_EQ(nexal_record_to_lea_client_record(record, &lea), 0);
    ASSERT_EQ(lea->count, 3);
    EXPECT_EQ(lea->fields[0].attr_id, 1);
    // Generic 6 maps to LEA 1, 17 to 14 and 12 to 10, as in the type table of the first test.
    EXPECT_EQ(lea->fields[0].value_type, 1);
    EXPECT_EQ(lea->fields[0].value.i32, 7);
    EXPECT_EQ(lea->fields[0].dict_id, 101);
    EXPECT_EQ(lea->fields[1].attr_id, 3);
    EXPECT_EQ(lea->fields[1].value_type, 14);
    EXPECT_STREQ(lea->fields[1].value.text, "shown for the pass");
    EXPECT_EQ(lea->fields[2].value_type, 10);
    EXPECT_EQ(lea->fields[2].value.port, htons(80));
    lea_free_rec(lea);

    // And back: every LEA field becomes a generic field.
    nexalrecord *back = nullptr;
    lea_record_type two{2, nullptr};
    // Each initializer is attribute id, LEA type, value and dict id. LEA 7 maps to generic 11, and
    // LEA 14 to generic 17.
    lea_record_field fields[2] = {{1, 7, {}, -1}, {2, 14, {}, 3}};
    fields[0].value.byte = 6;
    fields[1].value.text = "text";
    two.fields = fields;
    ASSERT_EQ(lea_client_record_to_nexal_record(&two, &back), 0);
    EXPECT_EQ(nexalrecord_get_field_count(back), 2);
    // Fields are looked up by attribute id, here 2, not by position.
    nexalfield *text = nexalrecord_table_field_get(back, 2);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->value->type, 17u);
    EXPECT_STREQ(text->value->value.text, "text");
    EXPECT_EQ(text->dict_id, 3);
    nexalrecord_destroy(back);
}

TEST_F(RecordConvertTest, AUuidHasNoLeaRecordForm)
{
    add(1, 6, 7);
    nexal_uuid uuid{{1, 2, 3, 4}};
    add(2, 39, reinterpret_cast<intptr_t>(&uuid));
    // lea is preset to a pointer that is not null, so that the test shows a failed conversion
    // setting it back to nullptr.
    lea_record_type *lea = reinterpret_cast<lea_record_type *>(&uuid);
    EXPECT_EQ(nexal_record_to_lea_client_record(record, &lea), -1);
    EXPECT_EQ(lea, nullptr);
    EXPECT_EQ(nexal_errno, -1);
    EXPECT_TRUE(logged("nexal_record_to_lea_client_record: lea_filter_value_nexal_to_lea failed"));

    nexalrecord *generic = nullptr;
    // A count of 1 with no field array is refused as NEXAL_ERR_INFO, and a null record as
    // NEXAL_ERR_NULL_ARG.
    lea_record_type no_fields{1, nullptr};
    EXPECT_EQ(lea_client_record_to_nexal_record(&no_fields, &generic), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_INFO);
    EXPECT_EQ(lea_client_record_to_nexal_record(nullptr, &generic), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
}

} // namespace
