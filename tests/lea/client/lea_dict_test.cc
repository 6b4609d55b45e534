// Dictionaries of a client session: decoding, storing and replacing them,
// look-ups in both directions, and what a server cannot make the client
// allocate or keep.
#include <arpa/inet.h>

#include <climits>

#include "lea/client/lea_client_harness.h"
#include "support/captured_lines.h"

namespace {

// The arguments of one call to the dictionary handler.
struct DictCall {
    int id, type, count;
};
// Globals, because the handler is a free function; SetUp clears them before each test.
std::vector<DictCall> dict_calls;
// What on_dict returns; setting it to -1 makes the client end the session on the next dictionary.
int dict_result = 0;

int on_dict(_NexalSession *, int id, int type, int count)
{
    dict_calls.push_back({id, type, count});
    return dict_result;
}

// Feeds dictionary datagrams straight to a client session in a ClientHarness, with no connection,
// and checks what the client keeps.
class DictTest : public LeaTest {
protected:
    void SetUp() override
    {
        LeaTest::SetUp();
        dict_calls.clear();
        dict_result = 0;
        client.set_handler(LEA_DICT_HANDLER, on_dict);
    }

    // The value goes into the i32 member of a zeroed cell, which suits types keyed by an integer;
    // port lookups fill the port member instead.
    const char *lookup(int dict_id, int32_t v)
    {
        lea_value_cell value{};
        value.i32 = v;
        return lea_dictionary_lookup(&client.session, &value, dict_id);
    }
    std::string lookup_text(int dict_id, int32_t v)
    {
        const char *text = lookup(dict_id, v);
        return text ? text : "(null)";
    }

    ClientHarness client;
};

// Every dictionary is sent both without and with hashing, and each look-up must give the same
// answer both times. Type 6 compares only the value's low byte (0x101 finds "y", whose value is
// 1), type 4 finds the third entry for -2 but nothing for 2, and type 10 answers "Unknown" for 0.
TEST_F(DictTest, EachTypeLooksValuesUpItsWay)
{
    uint32_t gw = htonl(0x0A000001);
    for (int hash : {0, 1}) {
        ASSERT_EQ(feed_dict(client, 1, 1, hash, {{"x"}, {"y"}}), 0);
        ASSERT_EQ(feed_dict(client, 4, 4, hash, {{"x"}, {"y"}, {"z"}}), 0);
        ASSERT_EQ(feed_dict(client, 6, 6, hash, {{"x", 0}, {"y", 1}}), 0);
        ASSERT_EQ(feed_dict(client, 8, 8, hash, {{"gw", gw}, {"other", htonl(2)}}), 0);
        ASSERT_EQ(feed_dict(client, 9, 9, hash, {{"nine", 9}}), 0);
        ASSERT_EQ(feed_dict(client, 10, 10, hash, {{"http", htons(80)}}), 0);
        ASSERT_EQ(feed_dict(client, 15, 15, hash, {{""}, {"one"}, {"two"}}), 0);
        ASSERT_EQ(feed_dict(client, 14, 14, hash, {{"text"}}), 0);
        lea_value_cell port{};
        port.port = htons(80);
        struct Case {
            int dict;
            int32_t value;
            const char *text;
        } cases[] = {
            {1, 1, "y"},           {1, 2, "(null)"},
            {1, -1, "(null)"},     {4, -2, "z"},
            {4, 2, "(null)"},      {4, INT_MIN, "(null)"},
            {6, 0x101, "y"},       {8, static_cast<int32_t>(gw), "gw"},
            {8, 0, "(null)"},      {9, 9, "nine"},
            {9, 0, "(null)"},      {10, 0, "Unknown"},
            {10, 81, "(null)"},    {15, 0b110, "one"},
            {15, 0b001, "(null)"}, {15, 0b1000, "(null)"},
            {14, 0, "(null)"},     {-1, 0, "(null)"},
            {3, 0, "(null)"},      {40, 0, "(null)"},
        };
        for (const Case &c : cases)
            EXPECT_EQ(lookup_text(c.dict, c.value), c.text) << "hash " << hash << " dict " << c.dict;
        EXPECT_STREQ(lea_dictionary_lookup(&client.session, &port, 10), "http") << hash;

        lea_value_cell found{};
        // A reverse look-up returns 1 and fills the cell with the entry's value, or -1 when the
        // text or the dictionary is not there.
        EXPECT_EQ(lea_reverse_dictionary_lookup(&client.session, 8, "gw", &found), 1) << hash;
        EXPECT_EQ(found.addr, gw);
        EXPECT_EQ(lea_reverse_dictionary_lookup(&client.session, 10, "http", &found), 1) << hash;
        EXPECT_EQ(found.port, htons(80));
        EXPECT_EQ(lea_reverse_dictionary_lookup(&client.session, 8, "none", &found), -1) << hash;
        EXPECT_EQ(lea_reverse_dictionary_lookup(&client.session, 40, "gw", &found), -1) << hash;
        EXPECT_EQ(lea_reverse_dictionary_lookup(&client.session, 3, "gw", &found), -1) << hash;
    }
    // A look-up of a dictionary that was never sent is logged, not only answered with null.
    EXPECT_TRUE(logged("The requested dictionary 40 wasn't sent"));
}

// A hashed dictionary 2 is replaced by an unhashed one: both of its hash tables must be freed and
// the old value must no longer be found. dict_count is the highest id plus one, so id 2 gives 3.
TEST_F(DictTest, AReplacedDictionaryLeavesNothingOfTheOldOne)
{
    ASSERT_EQ(feed_dict(client, 2, 8, 1, {{"old", htonl(1)}}), 0);
    ASSERT_NE(client.state()->value_hashes[2], nullptr);
    ASSERT_EQ(feed_dict(client, 2, 8, 0, {{"new", htonl(2)}}), 0);
    EXPECT_EQ(client.state()->value_hashes[2], nullptr);
    EXPECT_EQ(client.state()->name_hashes[2], nullptr);
    EXPECT_EQ(lookup(2, static_cast<int32_t>(htonl(1))), nullptr);
    EXPECT_STREQ(lookup(2, static_cast<int32_t>(htonl(2))), "new");
    EXPECT_EQ(client.state()->dict_count, 3);
}

// The handler gets the id, type and entry count of each dictionary it is told about.
TEST_F(DictTest, TheHandlerHearsOfEachDictionary)
{
    ASSERT_EQ(feed_dict(client, 3, 10, 1, {{"a", 1}, {"b", 2}}), 0);
    ASSERT_EQ(dict_calls.size(), 1u);
    EXPECT_EQ(dict_calls[0].id, 3);
    EXPECT_EQ(dict_calls[0].type, 10);
    EXPECT_EQ(dict_calls[0].count, 2);
    EXPECT_TRUE(logged("client: got DICT 3 session 7"));

    // The server's "no dictionary" is announced, and not kept.
    ASSERT_EQ(feed_dict(client, -1, 3, 0, {{"a"}}), 0);
    // Id -1 reaches the handler but is not stored: dict_count stays at 4, from dictionary 3 above.
    EXPECT_EQ(dict_calls.back().id, -1);
    EXPECT_EQ(client.state()->dict_count, 4);

    dict_result = -1;
    // When the handler fails, so does the datagram, even for an empty dictionary.
    EXPECT_EQ(feed_dict(client, 1, 3, 0, {}), -1);
    EXPECT_TRUE(logged("an error occured in the dictionary handler, ending session"));
}

// The names' stamp changes with every dictionary 0 and only then: callers
// keep names while it stays.
TEST_F(DictTest, AttributeNamesComeFromDictionaryZero)
{
    // Before any dictionary 0 there are no names and the stamp is 0.
    EXPECT_EQ(lea_attr_name(&client.session, 0), nullptr);
    EXPECT_EQ(lea_attr_names_stamp(&client.session), 0u);
    ASSERT_EQ(feed_names(client, 3), 0);
    EXPECT_STREQ(lea_attr_name(&client.session, 2), "a2");
    // Ids at or past the number of names, and negative ids, give null.
    EXPECT_EQ(lea_attr_name(&client.session, 3), nullptr);
    EXPECT_EQ(lea_attr_name(&client.session, -1), nullptr);
    EXPECT_EQ(client.state()->attr_count, 3);
    const uint64_t first = lea_attr_names_stamp(&client.session);
    EXPECT_NE(first, 0u);
    ASSERT_EQ(feed_dict(client, 2, 8, 0, {{"a", htonl(1)}}), 0);
    EXPECT_EQ(lea_attr_names_stamp(&client.session), first) << "another dictionary";
    // A smaller dictionary 0 replaces the names, not the attribute count.
    ASSERT_EQ(feed_names(client, 2), 0);
    EXPECT_EQ(lea_attr_name(&client.session, 2), nullptr);
    EXPECT_EQ(client.state()->attr_count, 3);
    const uint64_t second = lea_attr_names_stamp(&client.session);
    EXPECT_NE(second, first);
    EXPECT_NE(second, 0u);
    // Another session never shows a stamp this one had.
    ClientHarness other;
    ASSERT_EQ(feed_names(other, 3), 0);
    EXPECT_NE(lea_attr_names_stamp(&other.session), first);
    EXPECT_NE(lea_attr_names_stamp(&other.session), second);
    // Freeing the dictionaries clears the stamp back to 0.
    lea_free_dict_and_hash(&client.session);
    EXPECT_EQ(lea_attr_names_stamp(&client.session), 0u);
}

// Iterators cannot be created for a dictionary that was never sent (5) or with the argument 3 on
// dictionary 0; with -4 the iterator gives all three names in order, then null.
TEST_F(DictTest, IteratorsWalkTheEntries)
{
    ASSERT_EQ(feed_names(client, 3), 0);
    EXPECT_EQ(lea_dict_iter_create(&client.session, 0, 3), nullptr);
    EXPECT_EQ(lea_dict_iter_create(&client.session, 5, 0), nullptr);
    lea_dict_iter *iter = lea_dict_iter_create(&client.session, 0, -4);
    ASSERT_NE(iter, nullptr);
    std::string walked;
    while (const lea_dict_entry *entry = lea_dict_iter_next(iter))
        walked += std::string(entry->text) + "=" + std::to_string(entry->value.i32) + " ";
    EXPECT_EQ(walked, "a0=0 a1=1 a2=2 ");
    lea_dict_iter_destroy(iter);
    EXPECT_EQ(lea_dict_iter_next(nullptr), nullptr);
}

// Each datagram breaks one rule: a count of 50 with one entry, a count of INT_MAX, a negative
// count, ids INT_MAX and 5000, a header of three ints, and an address sent as a char. Each must
// fail, reach no handler, and leave nothing stored.
TEST_F(DictTest, AMalformedDictionaryFailsTheDatagramAndIsNotKept)
{
    LeaDg cut_entry(NEXAL_LEA_DICT);
    cut_entry.put("dddd", 0, 9, 50, 1).put("sd", "time", 0).put("d", 40);
    LeaDg huge_count(NEXAL_LEA_DICT);
    huge_count.put("dddd", 2, 3, INT_MAX, 0).put("s", "a");
    LeaDg negative_count(NEXAL_LEA_DICT);
    negative_count.put("dddd", 2, 3, -1, 0);
    LeaDg huge_id(NEXAL_LEA_DICT);
    huge_id.put("dddd", INT_MAX, 3, 1, 0).put("s", "a");
    LeaDg big_id(NEXAL_LEA_DICT);
    big_id.put("dddd", 5000, 3, 1, 0).put("s", "a");
    LeaDg short_header(NEXAL_LEA_DICT);
    short_header.put("ddd", 2, 3, 0);
    LeaDg cut_value(NEXAL_LEA_DICT);
    cut_value.put("dddd", 2, 8, 1, 0).put("s", "gw").put("c", 1);
    for (LeaDg *dg : {&cut_entry, &huge_count, &negative_count, &huge_id, &big_id, &short_header, &cut_value})
        EXPECT_EQ(client.feed(dg->get()), -1);
    EXPECT_TRUE(dict_calls.empty());
    EXPECT_EQ(client.state()->dict_count, 0);
    // Dictionary 0 was not kept, so there are no attributes to count.
    EXPECT_EQ(client.state()->attr_count, 0);
}

// The decoder itself refuses an id above 1023, with its line and before
// anything is allocated; the store's own check comes only after that.
TEST_F(DictTest, TheDecoderRefusesAnIdAbove1023)
{
    // 1023 is the highest id accepted, and 1024 the first one refused.
    struct Case {
        int id, rc;
    } cases[] = {{1023, 0}, {1024, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        LeaDg dg(NEXAL_LEA_DICT);
        dg.put("dddd", c.id, 3, 1, 0).put("sd", "a", 0);
        // Catches the lines logged while it is in scope, so the refusal message can be checked.
        CapturedLines lines;
        lea_dict *dict = nullptr;
        // The decoder is called directly; it sets dict only when it returns 0.
        EXPECT_EQ(lea__dg2dict(dg.get(), &dict), c.rc);
        EXPECT_EQ(dict != nullptr, c.rc == 0);
        EXPECT_EQ(lines.has("lea_dg2dict: dictionary id or entry count out of bounds"), c.rc != 0);
        lea_dict_destroy(dict);
    }
}

} // namespace
