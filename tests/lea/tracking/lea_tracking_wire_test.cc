// Log tracking and collected log files from the library's LEA server to
// its client over loopback.
#include <arpa/inet.h>

#include "base/container/lst.h"
#include "lea/server/lea_loopback.h"
#include "lea/tracking/lea_collected.h"
#include "lea/tracking/lea_file_info.h"
#include "lea/tracking/lea_logtrack.h"
#include "lea/value/lea_value_ex.h"

namespace {

using TrackingWireTest = LoopbackTest;

TEST_F(TrackingWireTest, AListOf120FilesArrivesInThreeDatagrams)
{
    serve(1);
    end_at_eof = false;
    // -5 is a value the send result is not expected to take here, so an unchanged value shows the
    // callback never sent.
    int sent = -5;
    logtrack_request = [&sent](_NexalSession *session) {
        lealogtrack *list = lealogtrack_create();
        for (int i = 0; i < 120; ++i) {
            // Entry i has name "f<i>", id i + 1 and second 500 + i. The last one, i = 119, has
            // second 619.
            lealogtrack_entry *entry =
                lealogtrack_entry_create(("f" + std::to_string(i)).c_str(), i + 1, 500 + i);
            lealogtrack_add_entry(list, entry);
            lealogtrack_entry_destroy(entry);
        }
        sent = lealogtrack_send(list, session);
        lealogtrack_destroy(list);
        return 0;
    };
    // The session is named "log", which makes its events count as "eof log", "file list log" and
    // "collected log".
    _NexalSession *log = named("log", lea_new_session(client, peer, 1, 0, "fw.log", LEA_AT_START));
    ASSERT_TRUE(run_until([this] { return count("eof log") == 1; }));
    // The acknowledgement is given only after the session has reached EOF. The file list is then
    // awaited as a separate event.
    lea_acknowledge_logtrack_send(server);
    ASSERT_TRUE(run_until([this] { return count("file list log") == 1; }));
    EXPECT_EQ(sent, 0);
    const char *name = nullptr;
    int id = 0, second = 0;
    ASSERT_EQ(lea_get_first_file_info(log, &name, &id, &second), 0);
    std::vector<int> ids{id};
    // lea_get_next_file_info returns nonzero after the last entry, which ends the walk. The ids
    // collected are expected to be 1 to 120 in order.
    while (lea_get_next_file_info(log, &name, &id, &second) == 0)
        ids.push_back(id);
    EXPECT_EQ(ids, numbers(1, 121));
    ASSERT_EQ(lea_get_last_file_info(log, &name, &id, &second), 0);
    EXPECT_STREQ(name, "f119");
    EXPECT_EQ(second, 619);
    EXPECT_EQ(count("file list log"), 1) << "heard once, when the third datagram completes it";
}

TEST_F(TrackingWireTest, CollectedLogFilesFollowALogSwitch)
{
    serve(1);
    end_at_eof = false;
    int sent = -5;
    collected_request = [&sent](_NexalSession *session) {
        leacol_log *table = leacol_log_create();
        // Two field descriptions, type 14 named "name" and type 13 named "time". Each entry below
        // has two values in the same positions.
        leacol_log_add_fld_desc(table, 14, "name");
        leacol_log_add_fld_desc(table, 13, "time");
        for (const char *name : {"fw.log", "2024-01-02.log"}) {
            leacol_log_entry *entry = leacol_log_entry_create(2);
            // One value is reused for both fields of an entry and emptied with
            // lea_value_ex_destroy_e once both are set.
            lea_value_ex value{};
            lea_value_ex_set(&value, 14, name);
            leacol_log_entry_set_val(entry, 0, &value);
            lea_value_ex_set(&value, 13, 1704164645);
            leacol_log_entry_set_val(entry, 1, &value);
            lea_value_ex_destroy_e(&value);
            leacol_log_add_entry(table, entry);
            leacol_log_entry_destroy(entry);
        }
        char *body = nullptr;
        int length = 0;
        // The send runs only if building the buffer succeeds. The buffer is freed in either case.
        if (leacol_logs_init_buff(session, table, &body, 64, &length) == 0)
            sent = leacol_logs_send_buff(session, body, length);
        leacol_logs_free_buff(body);
        leacol_log_destroy(table);
        return 0;
    };
    _NexalSession *log = named("log", lea_new_session(client, peer, 1, 0, "fw.log", LEA_AT_START));
    ASSERT_TRUE(run_until([this] { return count("eof log") == 1; }));
    // A switch the server does not announce still refreshes the table.
    char buffer[64];
    // The first served session is told of a switch, with no announcement from the server; the test
    // then waits for the collected table.
    ASSERT_EQ(lea_acknowledge_file_switched(served.begin()->first, 1, buffer, sizeof buffer, "fw.log", 2), 0);
    ASSERT_TRUE(run_until([this] { return count("collected log") == 1; }));
    EXPECT_EQ(sent, 0);
    std::vector<std::string> names;
    leacol_log_entry *entry = nullptr;
    // The walk ends on a nonzero result or on a null entry, whichever comes first.
    for (int rc = lea_get_first_collected_file_info(log, &entry); rc == 0 && entry;
         rc = lea_get_next_collected_file_info(log, &entry)) {
        // The field is found through the table's description named "name". The returned value is
        // destroyed once its text has been copied.
        lea_value_ex *name = lea_get_collected_file_info_by_field_name(entry, "name");
        names.push_back(name->value.text);
        lea_value_ex_destroy(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"fw.log", "2024-01-02.log"}));
}

} // namespace
