// Collected log files: the body a server writes and the table a client
// reads it into, the client's walk over the table, and copies of entries
// that outlive it.
#include <arpa/inet.h>

#include <string>

#include "base/container/lst.h"
#include "lea/client/lea_client_harness.h"
#include "lea/tracking/lea_collected.h"
#include "lea/tracking/lea_file_info.h"
#include "lea/value/lea_value_ex.h"

namespace {

// A table of the four field types: file id (5), time (13), host (8) and
// name (14), with one entry per name.
leacol_log *table_of(const std::vector<std::string> &names)
{
    leacol_log *table = leacol_log_create();
    leacol_log_add_fld_desc(table, 5, "fileid");
    leacol_log_add_fld_desc(table, 13, "time");
    leacol_log_add_fld_desc(table, 8, "host");
    leacol_log_add_fld_desc(table, 14, "name");
    int n = 0;
    for (const std::string &name : names) {
        leacol_log_entry *entry = leacol_log_entry_create(4);
        lea_value_ex value{};
        // File ids count from 1, so the second entry carries 2.
        lea_value_ex_set(&value, 5, ++n);
        leacol_log_entry_set_val(entry, 0, &value);
        // Each entry's time is the base plus its index, so the second entry carries 1704164647.
        lea_value_ex_set(&value, 13, 1704164645 + n);
        leacol_log_entry_set_val(entry, 1, &value);
        // The host is stored in network byte order; the second entry's host is htonl(0xC0000202).
        lea_value_ex_set(&value, 8, static_cast<int>(htonl(0xC0000200 + n)));
        leacol_log_entry_set_val(entry, 2, &value);
        lea_value_ex_set(&value, 14, name.c_str());
        leacol_log_entry_set_val(entry, 3, &value);
        // One value object is set four times and released once, after the last set.
        lea_value_ex_destroy_e(&value);
        leacol_log_add_entry(table, entry);
        // The entry is destroyed after it is added, yet later reads of the table still find its
        // values, so the table holds its own entry.
        leacol_log_entry_destroy(entry);
    }
    return table;
}

std::string text_of(const leacol_log_entry *entry, const char *field)
{
    // The getter returns a new value that the caller destroys; a missing field gives null.
    lea_value_ex *value = lea_get_collected_file_info_by_field_name(entry, field);
    // A missing field, or a value that is not text (type 14), reads as "(none)".
    std::string text = value && value->type == 14 ? value->value.text : "(none)";
    lea_value_ex_destroy(value);
    return text;
}

int number_of(const leacol_log_entry *entry, const char *field)
{
    lea_value_ex *value = lea_get_collected_file_info_by_field_name(entry, field);
    // A missing field reads as -1.
    int number = value ? value->value.i32 : -1;
    lea_value_ex_destroy(value);
    return number;
}

using CollectedTest = LeaTest;

TEST_F(CollectedTest, ATableTravelsWhole)
{
    leacol_log *sent = table_of({"fw.log", "2024-01-02_000000.log"});
    char buffer[1024];
    int length = 0;
    // The fixed-buffer builder writes the body into 1024 bytes and reports its length.
    ASSERT_EQ(leacol_logs_create_buff(nullptr, sent, buffer, sizeof buffer, &length), 0);
    char *grown = nullptr;
    int grown_length = 0;
    // The growing builder starts at 16 bytes, well below the size of this table, and must end with
    // the same length and the same bytes.
    ASSERT_EQ(leacol_logs_init_buff(nullptr, sent, &grown, 16, &grown_length), 0);
    ASSERT_EQ(grown_length, length);
    EXPECT_EQ(Bytes(grown, grown + length), Bytes(buffer, buffer + length)) << "both builders write the same";
    leacol_logs_free_buff(grown);

    leacol_log *read = leacol_log_create();
    _NexalDatagram dg;
    dg_create(&dg, nullptr, NEXAL_LEA_COLL_LOGFILES, buffer, length);
    ASSERT_EQ(leacol_log_deserialize(read, &dg), 0);
    ASSERT_EQ(lst_nelements(read->entries), 2);
    auto *second = static_cast<leacol_log_entry *>(lst_data(lst_last(read->entries)));
    EXPECT_EQ(number_of(second, "fileid"), 2);
    EXPECT_EQ(number_of(second, "time"), 1704164647);
    EXPECT_EQ(static_cast<uint32_t>(number_of(second, "host")), htonl(0xC0000202));
    EXPECT_EQ(text_of(second, "name"), "2024-01-02_000000.log");
    // An unknown field name gives null and leaves nexal_errno at 0.
    EXPECT_EQ(lea_get_collected_file_info_by_field_name(second, "size"), nullptr);
    EXPECT_EQ(nexal_errno, 0) << "an unknown field is no error";
    leacol_log_destroy(read);
    leacol_log_destroy(sent);
}

TEST_F(CollectedTest, OnlyFourValueTypesTravel)
{
    leacol_log *table = table_of({"a"});
    leacol_log_add_fld_desc(table, 6, "flags");
    auto *entry = static_cast<leacol_log_entry *>(lst_data(lst_first(table->entries)));
    // The entry is widened by hand to five values so that it matches the fifth field description,
    // of type 6.
    entry->count = 5;
    entry->values = static_cast<lea_value_ex **>(realloc(entry->values, 5 * sizeof(lea_value_ex *)));
    entry->values[4] = lea_value_ex_create();
    lea_value_ex_set(entry->values[4], 6, 1);
    char buffer[512];
    int length = 0;
    // Writing refuses the table because of the type 6 field.
    EXPECT_EQ(leacol_logs_create_buff(nullptr, table, buffer, sizeof buffer, &length), -1);
    EXPECT_TRUE(logged("leacol_logs_create_buff: unsupported lea_vt"));
    leacol_log_destroy(table);

    WrittenDg dg;
    // One field and one entry, and that field is of type 6, which the reader refuses with result
    // 1.
    dg_printf(dg.get(), "dd ds c", 1, 1, 6, "flags", 1);
    leacol_log *read = leacol_log_create();
    EXPECT_EQ(leacol_log_deserialize(read, dg.get()), 1);
    EXPECT_TRUE(logged("leacol_log_deserialize: unsupported lea_vt recieved"));
    leacol_log_destroy(read);
}

TEST_F(CollectedTest, UnusedEntriesGo)
{
    leacol_log *table = table_of({"a", "b", "c"});
    // List index 2 here selects "b", the middle entry, which is the only one marked used.
    leacol_log_entry_set_used(static_cast<leacol_log_entry *>(lst_data(lst_getnth(table->entries, 2))));
    EXPECT_EQ(leacol_log_delete_unused_entries(table), 0);
    ASSERT_EQ(lst_nelements(leacol_log_get_entries(table)), 1);
    EXPECT_EQ(text_of(static_cast<leacol_log_entry *>(lst_data(lst_first(table->entries))), "name"), "b");
    // A second delete finds nothing unused and returns -1.
    EXPECT_EQ(leacol_log_delete_unused_entries(table), -1) << "nothing more to delete";
    // Resetting clears every used mark, so the next delete empties the table.
    EXPECT_EQ(leacol_log_reset_used_entries(table), 0);
    EXPECT_EQ(leacol_log_delete_unused_entries(table), 0);
    EXPECT_EQ(lst_nelements(table->entries), 0);
    leacol_log_destroy(table);
}

// The client's side: each datagram replaces the session's table.
class CollectedClientTest : public LeaTest {
protected:
    // Builds a table of the names, writes its body and frees it, then passes the body to the
    // client as a collected-files datagram.
    int feed(const std::vector<std::string> &names)
    {
        leacol_log *table = table_of(names);
        char buffer[1024];
        int length = 0;
        EXPECT_EQ(leacol_logs_create_buff(nullptr, table, buffer, sizeof buffer, &length), 0);
        leacol_log_destroy(table);
        _NexalDatagram dg;
        dg_create(&dg, nullptr, NEXAL_LEA_COLL_LOGFILES, buffer, length);
        return client.feed(&dg);
    }
    _NexalSession *session() { return &client.session; }

    ClientHarness client;
};

TEST_F(CollectedClientTest, TheWalkGoesBothWays)
{
    leacol_log_entry *entry = nullptr;
    // Before any table has arrived, first returns 1, and with a null output pointer it returns -1.
    EXPECT_EQ(lea_get_first_collected_file_info(session(), &entry), 1);
    EXPECT_EQ(lea_get_first_collected_file_info(session(), nullptr), -1);
    ASSERT_EQ(feed({"a", "b"}), 0);
    EXPECT_EQ(lea_get_next_collected_file_info(session(), &entry), 1) << "no walk under way";
    ASSERT_EQ(lea_get_first_collected_file_info(session(), &entry), 0);
    EXPECT_EQ(text_of(entry, "name"), "a");
    ASSERT_EQ(lea_get_next_collected_file_info(session(), &entry), 0);
    EXPECT_EQ(text_of(entry, "name"), "b");
    // Stepping past the last entry still returns 0, but the entry comes back null.
    EXPECT_EQ(lea_get_next_collected_file_info(session(), &entry), 0);
    EXPECT_EQ(entry, nullptr) << "past the end";
    // Once the walk has ended, stepping back returns 1; a new walk has to begin from either end.
    EXPECT_EQ(lea_get_prev_collected_file_info(session(), &entry), 1) << "the walk has ended";
    ASSERT_EQ(lea_get_last_collected_file_info(session(), &entry), 0);
    ASSERT_EQ(lea_get_prev_collected_file_info(session(), &entry), 0);
    EXPECT_EQ(text_of(entry, "name"), "a");
}

TEST_F(CollectedClientTest, ACopyOutlivesItsTable)
{
    ASSERT_EQ(feed({"kept"}), 0);
    leacol_log_entry *entry = nullptr;
    ASSERT_EQ(lea_get_first_collected_file_info(session(), &entry), 0);
    // The duplicate is a separate entry that the caller destroys with
    // lea_collected_file_info_destroy.
    leacol_log_entry *copy = lea_collected_file_info_duplicate(entry);
    // A new datagram replaces the session's table, while the copy keeps its value.
    ASSERT_EQ(feed({"newer"}), 0);
    EXPECT_EQ(text_of(copy, "name"), "kept") << "its table is gone from the session, not from the copy";
    lea_collected_file_info_destroy(copy);
    ASSERT_EQ(lea_get_first_collected_file_info(session(), &entry), 0);
    EXPECT_EQ(text_of(entry, "name"), "newer");
}

TEST_F(CollectedTest, CountsAreBoundedByTheBodysBytes)
{
    struct Case {
        const char *what;
        int fields, entries;
        int result;
    } cases[] = {
        {"entries without fields take no bytes", 0, 1000000, 1},
        {"more fields than bytes", 1000000, 0, 1},
        {"more entries than bytes", 1, 1000000, 1},
        {"an empty table", 0, 0, 0},
    };
    for (const Case &c : cases) {
        WrittenDg dg;
        // The header gives the counts of fields and entries. Each case below either claims more
        // than the body can hold or is empty.
        dg_printf(dg.get(), "dd", c.fields, c.entries);
        if (c.fields > 0)
            dg_printf(dg.get(), "ds d d", 5, "fileid", 1, 2);
        leacol_log *read = leacol_log_create();
        EXPECT_EQ(leacol_log_deserialize(read, dg.get()), c.result) << c.what;
        // No case leaves any entry, and the empty table is accepted with 0.
        EXPECT_EQ(lst_nelements(read->entries), 0) << c.what;
        leacol_log_destroy(read);
    }
}

TEST_F(CollectedTest, LongTextsTravelWhole)
{
    // A 1500-character name, with the body written into an 8192-byte buffer.
    std::string long_name(1500, 'x');
    leacol_log *sent = table_of({"short", long_name});
    std::vector<char> buffer(8192);
    int length = 0;
    ASSERT_EQ(leacol_logs_create_buff(nullptr, sent, buffer.data(), static_cast<int>(buffer.size()), &length),
              0);
    leacol_log_destroy(sent);
    leacol_log *read = leacol_log_create();
    _NexalDatagram dg;
    dg_create(&dg, nullptr, NEXAL_LEA_COLL_LOGFILES, buffer.data(), length);
    ASSERT_EQ(leacol_log_deserialize(read, &dg), 0);
    EXPECT_EQ(text_of(static_cast<leacol_log_entry *>(lst_data(lst_last(read->entries))), "name"), long_name);
    leacol_log_destroy(read);
}

} // namespace
