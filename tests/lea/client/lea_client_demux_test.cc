// The client's demultiplexer: what each datagram type does to the session,
// what the handlers receive, and records with their permutation.
#include <arpa/inet.h>

#include <climits>
#include <cstring>

#include "lea/client/lea_client_harness.h"
#include "lea/record/nexal_record.h"

namespace {

// What the handlers saw.
struct Seen {
    // Names of the handlers called, in order, with the filter answer's numbers.
    std::vector<std::string> calls;
    // Fields of the latest record, copied out during the handler so they can be checked after feed
    // returns.
    std::vector<lea_record_field> fields;
    std::vector<std::string> texts; // per field, a copy of a text value
    std::vector<nexal_uuid> uuids;
    // Kept up to, but not including, the -2 end mark.
    std::vector<int32_t> perm; // empty when there was none
    bool had_perm = false;
    int records = 0;
    int result = 0; // what every handler returns
};
// Reset in SetUp, and reached by the handlers, which get no test object.
Seen seen;

int on_record(_NexalSession *, lea_record_type *record, int32_t *perm)
{
    ++seen.records;
    seen.fields.assign(record->fields, record->fields + record->count);
    seen.texts.clear();
    seen.uuids.clear();
    for (const lea_record_field &f : seen.fields) {
        // Types 14 and 18 to 23 carry text pointers, and 24 a UUID pointer; both are copied during
        // the call.
        bool text = f.value_type == 14 || (f.value_type >= 18 && f.value_type <= 23);
        seen.texts.push_back(text ? f.value.text : "");
        seen.uuids.push_back(f.value_type == 24 ? *f.value.uuid : nexal_uuid{});
    }
    seen.had_perm = perm != nullptr;
    seen.perm.clear();
    for (int32_t i = 0; perm && perm[i] != -2; ++i)
        seen.perm.push_back(perm[i]);
    return seen.result;
}

int on_eof(_NexalSession *)
{
    seen.calls.push_back("eof");
    return seen.result;
}

int on_switch(_NexalSession *)
{
    seen.calls.push_back("switch");
    return seen.result;
}

int on_suspended(_NexalSession *)
{
    seen.calls.push_back("suspended");
    return seen.result;
}

int on_resumed(_NexalSession *)
{
    seen.calls.push_back("resumed");
    return seen.result;
}

int on_filter(_NexalSession *, int id, int action, int result)
{
    seen.calls.push_back("filter " + std::to_string(id) + " " + std::to_string(action) + " " +
                         std::to_string(result));
    return seen.result;
}

class DemuxTest : public LeaTest {
protected:
    void SetUp() override
    {
        LeaTest::SetUp();
        seen = Seen{};
    }
    void with_handlers()
    {
        client.set_handler(LEA_RECORD_HANDLER, on_record);
        client.set_handler(LEA_EOF_HANDLER, on_eof);
        client.set_handler(LEA_SWITCH_HANDLER, on_switch);
        client.set_handler(LEA_SUSPEND_HANDLER, on_suspended);
        client.set_handler(LEA_RESUME_HANDLER, on_resumed);
        client.set_handler(LEA_FILTER_ACK_HANDLER, on_filter);
    }
    // A format of "d" adds the single integer a, and a non-null s adds a string after it.
    int feed(int type, const char *format = "", int a = 0, const char *s = nullptr)
    {
        LeaDg dg(type);
        if (*format == 'd')
            dg.put("d", a);
        if (s)
            dg.put("s", s);
        return client.feed(dg.get());
    }
    // Gives "(none)" when the session has no current descriptor, and otherwise the name and file
    // id joined by #.
    std::string file_name()
    {
        char name[64] = "";
        int id = 0;
        if (lea_get_current_filename_and_fileid(&client.session, name, sizeof name, &id) != 0)
            return "(none)";
        return std::string(name) + "#" + std::to_string(id);
    }

    ClientHarness client;
};

// END and DROP give 1, answers give 0, and types only a server handles, or unknown ones, give -2.
TEST_F(DemuxTest, EachTypeKeepsOrEndsTheSession)
{
    struct Case {
        int type;
        int result;
    } cases[] = {
        {NEXAL_LEA_END, 1},
        {NEXAL_LEA_DROP, 1},
        {NEXAL_LEA_SUSP_ACK, 0},
        {NEXAL_LEA_RESUME_ACK, 0},
        {NEXAL_LEA_FILTER_ACK, 0},
        // An empty log-file list or table of collected log files cannot be
        // read, and a session whose server sends one ends.
        {NEXAL_LEA_LOGTRACK, -1},
        {NEXAL_LEA_COLL_LOGFILES, -1},
        {NEXAL_LEA_INIT, -2},
        {NEXAL_LEA_SUSP, -2},
        {NEXAL_LEA_FILTER, -2},
        {0x400, -2},
        {0x5ff, -2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(feed(c.type), c.result) << std::hex << c.type;
    // 0x5ff is 1535, the top of the type range.
    EXPECT_TRUE(logged("Bad datagram type 1535"));
    EXPECT_TRUE(logged("client:  got DROP session 7"));
    // A null session fails with -1.
    EXPECT_EQ(lea_client_demultiplex_datagram(nullptr, nullptr), -1);
}

TEST_F(DemuxTest, AnswersReachTheirHandlers)
{
    with_handlers();
    EXPECT_EQ(feed(NEXAL_LEA_SUSP_ACK), 0);
    EXPECT_EQ(feed(NEXAL_LEA_RESUME_ACK), 0);
    LeaDg answer(NEXAL_LEA_FILTER_ACK);
    // A filter answer carries three integers, id, action and result, which reach the handler as
    // "filter 4 1 0".
    answer.put("ddd", 4, 1, 0);
    EXPECT_EQ(client.feed(answer.get()), 0);
    // An answer holding only the id cannot be read and fails without calling the handler.
    EXPECT_EQ(feed(NEXAL_LEA_FILTER_ACK, "d", 4), -1) << "a cut filter answer";
    seen.result = 3;
    // A handler's result other than 0 is returned as the datagram's result.
    EXPECT_EQ(feed(NEXAL_LEA_SUSP_ACK), 3);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"suspended", "resumed", "filter 4 1 0", "suspended"}));
    EXPECT_EQ(feed(NEXAL_LEA_END), 1);
    EXPECT_EQ(seen.calls.size(), 4u) << "no handler hears of an end";
}

TEST_F(DemuxTest, DescriptorsFollowTheFile)
{
    with_handlers();
    EXPECT_EQ(file_name(), "(none)");
    // OK sets the descriptor without calling a handler; SWITCHED and EOF call theirs, as the calls
    // list shows.
    EXPECT_EQ(feed(NEXAL_LEA_OK, "d", 3, "fw.log"), 0);
    EXPECT_EQ(file_name(), "fw.log#3");
    EXPECT_EQ(feed(NEXAL_LEA_SWITCHED, "d", 4, "fw.log.1"), 0);
    EXPECT_EQ(file_name(), "fw.log.1#4");
    EXPECT_EQ(feed(NEXAL_LEA_EOF, "d", 4, "fw.log.1"), 0);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"switch", "eof"}));

    // A descriptor that cannot be read fails the datagram, whatever the
    // handler says, and leaves the last one in place.
    EXPECT_EQ(feed(NEXAL_LEA_EOF, "d", 5), -1);
    EXPECT_TRUE(logged("An error occured in the EOF handler, ending session"));
    // OK with no body also fails and leaves fw.log.1#4 in place.
    EXPECT_EQ(feed(NEXAL_LEA_OK), -1);
    EXPECT_EQ(file_name(), "fw.log.1#4");
    seen.result = 2;
    // A readable SWITCHED returns the handler's 2 unchanged.
    EXPECT_EQ(feed(NEXAL_LEA_SWITCHED, "d", 6, "x"), 2);
    EXPECT_EQ(lea_get_current_filename_and_fileid(nullptr, nullptr, 0, nullptr), -1);
}

TEST_F(DemuxTest, PeerNamesAreCutToTheCallersBuffer)
{
    std::string name(300, 'n');
    // A 300-character peer name is accepted whole.
    ASSERT_EQ(feed(NEXAL_LEA_OK, "d", 1, name.c_str()), 0);
    char buffer[24];
    memset(buffer, '#', sizeof buffer);
    int id = 0;
    // With a 16-byte buffer, 15 characters and a NUL are written; byte 16 keeps its fill, so
    // nothing is written past the limit given.
    ASSERT_EQ(lea_get_current_filename_and_fileid(&client.session, buffer, 16, &id), 0);
    EXPECT_EQ(std::string(buffer), std::string(15, 'n'));
    EXPECT_EQ(buffer[16], '#');
    // The descriptor keeps the full name.
    EXPECT_EQ(lea_get_logfile_desc(&client.session)->file_name, name);
}

TEST_F(DemuxTest, RecordsCarryEveryValueType)
{
    with_handlers();
    LeaDg record(NEXAL_LEA_RECORD);
    int uuid_words[4] = {1, 2, 3, 255};
    // The header holds 11 fields at record position 42. Each field is attribute id, type and dict
    // id, followed by its value.
    record.put("dd", 11, 42)
        .put("ddd d", 0, 1, 1, -5)
        .put("ddd c", 1, 6, -1, 200)
        .put("ddd a", 2, 8, -1, htonl(0x0A000001))
        .put("ddd p", 3, 10, 4, static_cast<int>(htons(80)))
        .put("ddd s", 4, 14, -1, "hello")
        .put("ddd s", 5, 20, -1, "")
        .put("ddd h", 6, 17, -1, 0xBEEF)
        .put("ddd D", 7, 24, -1, 4, uuid_words)
        .put("ddd", 8, 25, -1);
    // Type 25 takes 16 raw bytes, here 0x20 to 0x2f.
    for (int i = 0; i < 16; ++i)
        record.put("c", 0x20 + i);
    // Types 0 and 26 are given with no value bytes and still decode, which makes 11 fields in all.
    record.put("ddd", 9, 0, -1).put("ddd", 10, 26, -1);
    ASSERT_EQ(client.feed(record.get()), 0);
    ASSERT_EQ(seen.records, 1);
    // No names were fed, so the handler gets a null permutation.
    EXPECT_FALSE(seen.had_perm) << "no permutation before dictionary 0";
    EXPECT_EQ(lea_get_record_pos(&client.session), 42);
    ASSERT_EQ(seen.fields.size(), 11u);
    EXPECT_EQ(seen.fields[0].value.i32, -5);
    EXPECT_EQ(seen.fields[0].dict_id, 1);
    EXPECT_EQ(seen.fields[1].value.byte, 200);
    EXPECT_EQ(seen.fields[2].value.addr, htonl(0x0A000001));
    EXPECT_EQ(seen.fields[3].value.port, htons(80));
    EXPECT_EQ(seen.texts[4], "hello");
    EXPECT_EQ(seen.texts[5], "");
    EXPECT_EQ(seen.fields[6].value.u16, 0xBEEF);
    EXPECT_EQ(seen.uuids[7].words[3], 255u);
    EXPECT_EQ(seen.fields[8].value.bytes[0], 0x20);
    EXPECT_EQ(seen.fields[8].value.bytes[15], 0x2f);
    EXPECT_EQ(seen.fields[10].value_type, 26);
    EXPECT_EQ(client.state()->generic, nullptr) << "the generic record goes before the handler runs";
}

// Passes every record through unchanged.
int keep_record(void *, nexalrecord *record, nexalrecord **result)
{
    *result = record;
    return 0;
}

// The generic record exists only when both a hook and a local rulebase are set; either one alone
// leaves it null. The rulebase here is only a non-null address.
TEST_F(DemuxTest, TheGenericRecordIsBuiltOnlyForALocalFilter)
{
    int rulebase = 0;
    const struct {
        lea_filter_ext_hook hook;
        void *rulebase;
        bool built;
    } cases[] = {
        {nullptr, nullptr, false},
        {keep_record, nullptr, false},
        {nullptr, &rulebase, false},
        {keep_record, &rulebase, true},
    };
    lea_client_state *state = client.state();
    for (const auto &c : cases) {
        state->filter.hook = c.hook;
        state->filter.local_rulebase = c.rulebase;
        LeaDg record(NEXAL_LEA_RECORD);
        record.put("dd", 2, 1).put("ddd d", 0, 5, -1, 1).put("ddd s", 1, 14, 3, "text");
        ASSERT_EQ(lea_dg2record(record.get(), &client.session), 0);
        EXPECT_EQ(state->record.count, 2);
        if (c.built) {
            ASSERT_NE(state->generic, nullptr);
            EXPECT_EQ(nexalrecord_get_field_count(state->generic), 2);
            nexalfield *field = nexalrecord_table_field_get(state->generic, 1);
            ASSERT_NE(field, nullptr);
            int dict_id = 0;
            // The dict id 3 of the text field is carried into the generic field.
            ASSERT_EQ(nexalfield_get(field, &dict_id, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(dict_id, 3);
        } else {
            EXPECT_EQ(state->generic, nullptr) << "no local filter reads it";
        }
        // Cleared by hand, because lea_dg2record is called directly here rather than through the
        // demultiplexer.
        nexalrecord_destroy(state->generic);
        state->generic = nullptr;
        state->record = {};
    }
    state->filter.hook = nullptr;
    state->filter.local_rulebase = nullptr;
}

TEST_F(DemuxTest, ThePermutationIndexesFieldsByAttribute)
{
    with_handlers();
    // Fifty names make a permutation of places 0 to 49, with -2 at place 50.
    ASSERT_EQ(feed_names(client, 50), 0);
    LeaDg record(NEXAL_LEA_RECORD);
    // The six fields have attribute ids 7, 3, 7, 60, -1 and 50.
    record.put("dd", 6, 1).put("ddd d", 7, 5, -1, 1).put("ddd d", 3, 5, -1, 2);
    record.put("ddd d", 7, 5, -1, 3).put("ddd d", 60, 5, -1, 4);
    // Ids just outside the permutation: an unnamed field, and the first id
    // past the end, whose place holds the end mark.
    record.put("ddd d", -1, 5, -1, 5).put("ddd d", 50, 5, -1, 6);
    ASSERT_EQ(client.feed(record.get()), 0);
    ASSERT_TRUE(seen.had_perm);
    ASSERT_EQ(seen.perm.size(), 50u);
    // Attribute 7 appears at fields 0 and 2, and its place holds 2, so the later field wins.
    // Attribute 3 is at field 1.
    for (int a = 0; a < 50; ++a)
        EXPECT_EQ(seen.perm[static_cast<size_t>(a)], a == 3 ? 1 : a == 7 ? 2 : -1) << a;
    // Ids 60 and 50 lie past the 50 places and are logged; an id of -1 is skipped silently.
    EXPECT_TRUE(logged("attr_id = 60 num_of attr = 50"));
    EXPECT_TRUE(logged("attr_id = 50 num_of attr = 50"));
    EXPECT_FALSE(logged("attr_id = -1")) << "an unnamed field is no error";

    // The next record starts from a clean permutation.
    LeaDg next(NEXAL_LEA_RECORD);
    // Attribute 0 is at field 0, and places 3 and 7, set by the previous record, are back at -1.
    next.put("dd", 1, 2).put("ddd d", 0, 5, -1, 1);
    ASSERT_EQ(client.feed(next.get()), 0);
    EXPECT_EQ(seen.perm[0], 0);
    EXPECT_EQ(seen.perm[3], -1);
    EXPECT_EQ(seen.perm[7], -1);
}

TEST_F(DemuxTest, ABadRecordEndsTheSessionUnseen)
{
    with_handlers();
    int cut_uuid[3] = {1, 2, 3};
    LeaDg too_many(NEXAL_LEA_RECORD);
    // A count of 60000 with one field's worth of body.
    too_many.put("dd", 60000, 1).put("ddd d", 1, 5, -1, 1);
    LeaDg negative(NEXAL_LEA_RECORD);
    negative.put("dd", -1, 1);
    LeaDg short_field(NEXAL_LEA_RECORD);
    // A field header of only two integers.
    short_field.put("dd", 1, 1).put("dd", 1, 5);
    LeaDg cut_value(NEXAL_LEA_RECORD);
    // A type 5 field followed by only a two-byte value.
    cut_value.put("dd", 1, 1).put("ddd", 1, 5, -1).put("h", 1);
    LeaDg cut_text(NEXAL_LEA_RECORD);
    // A text whose stated length of 40 runs past the body.
    cut_text.put("dd", 1, 1).put("ddd", 1, 14, -1).put("d", 40);
    LeaDg text_without_nul(NEXAL_LEA_RECORD);
    // Three text bytes with no terminating NUL.
    text_without_nul.put("dd", 1, 1).put("ddd", 1, 14, -1).put("b", "abc", 3);
    LeaDg bad_uuid(NEXAL_LEA_RECORD);
    // A UUID given with three words.
    bad_uuid.put("dd", 1, 1).put("ddd", 1, 24, -1).put("D", 3, cut_uuid);
    LeaDg cut_ipv6(NEXAL_LEA_RECORD);
    // A type 25 field with only 12 of its 16 bytes.
    cut_ipv6.put("dd", 1, 1).put("ddd", 1, 25, -1).put("ddd", 1, 2, 3);
    LeaDg short_second_field(NEXAL_LEA_RECORD);
    // The first field is whole and the second is cut, so a partly read record still fails.
    short_second_field.put("dd", 2, 1).put("ddd", 1, 14, -1).put("s", "long enough for two").put("dd", 2, 5);
    LeaDg no_header(NEXAL_LEA_RECORD);
    no_header.put("d", 1);
    for (LeaDg *dg : {&too_many, &negative, &short_field, &cut_value, &cut_text, &text_without_nul, &bad_uuid,
                      &cut_ipv6, &short_second_field, &no_header})
        EXPECT_EQ(client.feed(dg->get()), -1);
    // No bad record reaches the handler, and each one ends the session with -1.
    EXPECT_EQ(seen.records, 0);
    EXPECT_TRUE(logged("coulnd't read record info from dg"));
    // A count the body cannot hold is refused before storage is made for it.
    EXPECT_LT(client.state()->field_cap, 60000);
    EXPECT_EQ(client.state()->generic, nullptr);
}

// The record handler's result is returned as is; -1 ends the session and is logged, and 5 comes
// back as 5.
TEST_F(DemuxTest, TheRecordHandlersResultIsTheSessions)
{
    with_handlers();
    LeaDg record(NEXAL_LEA_RECORD);
    record.put("dd", 0, 1);
    seen.result = -1;
    EXPECT_EQ(client.feed(record.get()), -1);
    EXPECT_TRUE(logged("An error occured in the record handler, ending session"));
    seen.result = 5;
    EXPECT_EQ(client.feed(record.get()), 5);
    EXPECT_EQ(seen.records, 2);
}

} // namespace
