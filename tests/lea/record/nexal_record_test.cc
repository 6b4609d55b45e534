// Generic records: fields in order, the hash that finds the first field of
// an attribute, statuses with the visible count, and reference counts.
#include <cstring>

#include "lea/lea_test_support.h"
#include "lea/record/nexal_record.h"

namespace {

class RecordTest : public LeaTest {
protected:
    void SetUp() override
    {
        LeaTest::SetUp();
        record = nexalrecord_create();
        // A fatal failure in SetUp keeps the test body from running, so no test ever works on a
        // null record.
        ASSERT_NE(record, nullptr);
    }
    void TearDown() override
    {
        nexalrecord_destroy(record);
        LeaTest::TearDown();
    }

    // Adds an integer field and gives the record's field for it.
    nexalfield *add_int(int attr_id, int v)
    {
        // Zero-initialized first, so the value starts with no type or content. Type 1 is the plain
        // integer type, the one nexal_value_int_set also gives.
        nexal_value_ex value{};
        nexal_value_ex_set(&value, 1, v, 0);
        EXPECT_EQ(nexalrecord_add_value(record, -1, attr_id, &value), 0);
        // Walks the whole field list and keeps the last field. This relies on fields being listed
        // in the order they were added, so the field just added comes last; with an empty list the
        // result stays nullptr.
        nexalrecord_field_iter *iter = nexalrecord_field_iter_create(record);
        nexalfield *last = nullptr;
        while (nexalfield *f = nexalrecord_field_iter_get_next(iter))
            last = f;
        nexalrecord_field_iter_destroy(iter);
        return last;
    }

    // Created in SetUp and freed in TearDown. A test that frees it itself sets it to nullptr, so
    // TearDown is handed null instead of the freed record.
    nexalrecord *record = nullptr;
};

TEST_F(RecordTest, SecondFieldOfAnAttributeIsListedButNotFound)
{
    // Both fields carry attribute 5, so the second one goes into the list but not into the
    // attribute hash.
    nexalfield *first = add_int(5, 1);
    nexalfield *second = add_int(5, 2);
    EXPECT_NE(first, second);
    EXPECT_EQ(nexalrecord_get_field_count(record), 2);
    // Lookup by attribute gives the first field of that attribute. An attribute never added gives
    // nullptr.
    EXPECT_EQ(nexalrecord_table_field_get(record, 5), first);
    EXPECT_EQ(nexalrecord_table_field_get(record, 6), nullptr);
    EXPECT_TRUE(
        logged("nexalrecord_add_field: field with attribute 5 already exists in hash; not inserting again"));

    // Only the field the hash finds can have its status read or changed.
    EXPECT_EQ(nexalrecord_field_status_get(record, first), 0);
    // The second field cannot be reached through the hash, so its status reads as -1 instead of
    // its stored 0.
    EXPECT_EQ(nexalrecord_field_status_get(record, second), -1);
    // Setting its status is refused as well, with nexal_errno set to NEXAL_ERR_INFO. The count
    // stays at 2 because nothing changed.
    EXPECT_EQ(nexalrecord_field_status_set(record, second, 3), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_INFO);
    EXPECT_EQ(nexalrecord_get_field_count(record), 2);
}

// Statuses 0 and 2 are counted and 1 and 3 are not. Both fields start at 0, so the count starts at
// 2.
TEST_F(RecordTest, StatusesMoveTheVisibleCount)
{
    nexalfield *a = add_int(1, 1);
    nexalfield *b = add_int(2, 2);
    // Each step sets one field's status and gives the visible count expected after it. Trace: a to
    // 1 leaves only b counted (1); a to 2 counts both again (2); b to 3 drops the count back to 1.
    const struct {
        nexalfield *field;
        int status;
        int visible;
    } steps[] = {
        {a, 1, 1},            // hidden for the pass
        {a, 3, 1},            // hidden to hidden
        {b, 2, 1},            // shown to shown
        {a, 2, 2},            // hidden to shown for the pass
        {b, 3, 1}, {b, 3, 1}, // unchanged
    };
    // Setting b to 3 twice keeps the count at 1, so setting the status a field already has does
    // not move the count.
    for (const auto &step : steps) {
        ASSERT_EQ(nexalrecord_field_status_set(record, step.field, step.status), 0);
        EXPECT_EQ(nexalrecord_get_field_count(record), step.visible);
    }
    // The end of the pass: 2 becomes 3 and is no longer counted.
    ASSERT_EQ(nexalrecord_status_reset(record), 0);
    // Before the reset a is 2 and b is 3, with a count of 1. The reset turns a's 2 into 3, so the
    // count falls to 0.
    EXPECT_EQ(a->status, 3);
    EXPECT_EQ(nexalrecord_get_field_count(record), 0);

    // Status 1 is the other per-pass state: the reset takes b from 1 back to 0, and b is counted
    // again, giving 1.
    ASSERT_EQ(nexalrecord_field_status_set(record, b, 1), 0);
    ASSERT_EQ(nexalrecord_status_reset(record), 0);
    EXPECT_EQ(b->status, 0);
    EXPECT_EQ(nexalrecord_get_field_count(record), 1);
}

TEST_F(RecordTest, StatusOutsideTheFourIsRefused)
{
    nexalfield *a = add_int(1, 1);
    // -1 and 4 lie just outside the range 0 to 3. Each is refused, and the status and the count
    // stay as they were.
    for (int status : {-1, 4}) {
        EXPECT_EQ(nexalrecord_field_status_set(record, a, status), -1);
        EXPECT_EQ(a->status, 0);
        EXPECT_EQ(nexalrecord_get_field_count(record), 1);
    }
    // Checked once after the loop, because both refusals write the same line.
    EXPECT_TRUE(logged("nexalrecord_field_status_set: invalid new status specified; not changing"));
}

// A reusable field is shared by two records and kept by its creator. Added
// hidden to the second record, it is not counted there, so that the count
// keeps matching the fields a record datagram carries.
TEST_F(RecordTest, ReusableFieldOutlivesTheRecord)
{
    // Type 17 holds text. The field gets dictionary 3 and attribute 9.
    nexal_value_ex value{};
    nexal_value_ex_set(&value, 17, reinterpret_cast<intptr_t>("kept"), 0);
    nexalfield *field = nexalfield_create_reusable(3, 9, &value);
    // The local value is freed at once, yet the field later still reads "kept", so the field holds
    // its own copy of the text.
    nexal_value_ex_destroy_e(&value);
    ASSERT_NE(field, nullptr);
    // The creator holds the first reference, and adding the field to the record takes a second
    // one.
    EXPECT_EQ(field->refcount, 1);
    ASSERT_EQ(nexalrecord_add_field(record, field), 0);
    EXPECT_EQ(field->refcount, 2);
    // Status 3 hides the field. The status is kept on the field itself, so the second record sees
    // it too.
    ASSERT_EQ(nexalrecord_field_status_set(record, field, 3), 0);

    nexalrecord *other = nexalrecord_create();
    ASSERT_EQ(nexalrecord_add_field(other, field), 0);
    // The field is hidden when it is added, so the second record does not count it and its count
    // is 0.
    EXPECT_EQ(nexalrecord_get_field_count(other), 0);
    nexalrecord_destroy(other);

    nexalrecord_destroy(record);
    record = nullptr;
    // With both records freed, only the creator's reference remains.
    EXPECT_EQ(field->refcount, 1);
    // status starts at -1 so the test can see nexalfield_get write it.
    int dict = 0, attr = 0, status = -1;
    nexal_value_ex *copy = nullptr;
    ASSERT_EQ(nexalfield_get(field, &dict, &attr, &status, &copy), 0);
    EXPECT_EQ(dict, 3);
    EXPECT_EQ(attr, 9);
    EXPECT_EQ(status, 3);
    EXPECT_STREQ(copy->value.text, "kept");
    // nexalfield_get hands out a separate copy of the value, at its own address, which the caller
    // frees with nexal_value_ex_destroy.
    EXPECT_NE(copy->value.text, field->value->value.text);
    nexal_value_ex_destroy(copy);
    // Releases the creator's last reference.
    nexalfield_destroy(field);
}

TEST_F(RecordTest, FieldSetReplacesTheContent)
{
    nexalfield *field = add_int(1, 1);
    nexal_value_ex text{};
    nexal_value_ex_set(&text, 32, reinterpret_cast<intptr_t>("host"), 0);
    // Replaces dictionary, attribute and value together; type 32 holds text here.
    ASSERT_EQ(nexalfield_set(field, 4, 8, &text), 0);
    // The local value is freed after the set, yet the field still reads "host", so the field
    // copied it.
    nexal_value_ex_destroy_e(&text);
    EXPECT_EQ(field->dict_id, 4);
    EXPECT_EQ(field->attr_id, 8);
    EXPECT_STREQ(field->value->value.text, "host");
    // A failed copy leaves the field as it was.
    EXPECT_EQ(nexalfield_set(field, 5, 9, nullptr), -1);
    EXPECT_EQ(field->attr_id, 8);
    EXPECT_TRUE(logged("nexalfield_set: failed to duplicate string"));
}

TEST_F(RecordTest, NullArgumentsAreRefused)
{
    nexalfield *field = add_int(1, 1);
    // Each case has a name for the trace, a captureless lambda that makes one call with a null
    // argument and reports whether that call was refused, and the log line expected. Being
    // captureless, the lambda converts to a plain function pointer.
    const struct {
        const char *name;
        bool (*refused)(nexalrecord *, nexalfield *);
        const char *line;
    } cases[] = {
        {"add field", [](nexalrecord *r, nexalfield *) { return nexalrecord_add_field(r, nullptr) == -1; },
         "nexalrecord_add_field: invalid parameters are incorrect"},
        {"count", [](nexalrecord *, nexalfield *) { return nexalrecord_get_field_count(nullptr) == -1; },
         "nexalrecord_get_field_count: invalid parameter"},
        {"status set",
         [](nexalrecord *, nexalfield *f) { return nexalrecord_field_status_set(nullptr, f, 1) == -1; },
         "nexalrecord_field_status_set: specified parameters are invalid"},
        {"reset", [](nexalrecord *, nexalfield *) { return nexalrecord_status_reset(nullptr) == -1; },
         "nexalrecord_status_reset: specified record is invalid"},
        {"field get", [](nexalrecord *, nexalfield *) { return nexalfield_get(nullptr, 0, 0, 0, 0) == -1; },
         "nexalfield_get: specified field is NULL"},
        {"add ref", [](nexalrecord *, nexalfield *) { return nexalfield_add_ref(nullptr) == -1; },
         "nexalfield_add_ref: specified field is invalid"},
        {"iterator", [](nexalrecord *, nexalfield *) { return !nexalrecord_field_iter_get_next(nullptr); },
         "nexalrecord_field_iter_get_next: specified iterator is invalid"},
        {"record opaque", [](nexalrecord *, nexalfield *) { return !nexalrecord_opaque_get(nullptr); },
         "nexalrecord_opaque_get: specified record is invalid"},
        {"field opaque",
         [](nexalrecord *, nexalfield *) { return nexalfield_opaque_set(nullptr, nullptr) == -1; },
         "nexalfield_opaque_set: specified field is invalid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case so the NEXAL_ERR_NULL_ARG check cannot pass on a value left by
        // an earlier case.
        nexal_errno = 0;
        EXPECT_TRUE(c.refused(record, field));
        EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
        EXPECT_TRUE(logged(c.line));
    }
    // On a valid record and field, each opaque pointer comes back exactly as it was set.
    int word = 0;
    EXPECT_EQ(nexalrecord_opaque_set(record, &word), 0);
    EXPECT_EQ(nexalrecord_opaque_get(record), &word);
    EXPECT_EQ(nexalfield_opaque_set(field, &word), 0);
    EXPECT_EQ(nexalfield_opaque_get(field), &word);
}

} // namespace
