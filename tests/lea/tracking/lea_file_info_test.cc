// The client's log-file list: pieces of a sequence become the session's
// list once complete, and the accessors read it.
#include <cstring>
#include <string>
#include <vector>

#include "lea/client/lea_client_harness.h"
#include "lea/tracking/lea_file_info.h"
#include "lea/tracking/lea_logtrack.h"

namespace {

int lists_heard = 0;

int on_file_list(_NexalSession *)
{
    ++lists_heard;
    return 0;
}

class FileInfoTest : public LeaTest {
protected:
    void SetUp() override
    {
        LeaTest::SetUp();
        lists_heard = 0;
        client.set_handler(LEA_LOGTRACK_HANDLER, on_file_list);
    }
    // Feeds datagram index of total with the entries (file id, second
    // number, name) and the end entry.
    int feed(int index, int total, const std::vector<std::tuple<int, int, std::string>> &entries)
    {
        LeaDg dg(NEXAL_LEA_LOGTRACK);
        dg.put("dd", index, total);
        for (const auto &[id, second, name] : entries)
            dg.put("dds", id, second, name.c_str());
        dg.put("dds", 0, 0, "");
        return client.feed(dg.get());
    }
    // The three files of the tests' list: 11 "a.log", 12 "purged", and the
    // file being written (id 0, empty name).
    void three_files() { ASSERT_EQ(feed(1, 1, {{11, 101, "a.log"}, {12, 102, "purged"}, {0, 103, ""}}), 0); }
    _NexalSession *session() { return &client.session; }

    ClientHarness client;
};

TEST_F(FileInfoTest, AListIsHeardOnceComplete)
{
    EXPECT_EQ(lea_get_first_file_info(session(), nullptr, nullptr, nullptr), LEA_FILE_INFO_NOT_YET);
    EXPECT_EQ(feed(1, 2, {{1, 2, "x"}}), 0);
    EXPECT_EQ(client.state()->files.list_state, 0);
    EXPECT_EQ(lists_heard, 0);
    EXPECT_EQ(feed(2, 2, {{3, 4, "y"}}), 0);
    EXPECT_EQ(client.state()->files.list_state, 2);
    EXPECT_EQ(lists_heard, 1);
    // A newer list while one is available.
    std::vector<std::tuple<int, int, std::string>> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.emplace_back(10 + i, 20 + i, "z" + std::to_string(i));
    EXPECT_EQ(feed(1, 2, fifty), 0);
    EXPECT_EQ(client.state()->files.list_state, 1);
    const char *name = nullptr;
    EXPECT_EQ(lea_get_last_file_info(session(), &name, nullptr, nullptr), 0);
    EXPECT_STREQ(name, "y") << "the complete list stays readable";
    EXPECT_EQ(feed(2, 2, {}), 0);
    EXPECT_EQ(lists_heard, 2);
    EXPECT_EQ(lea_get_last_file_info(session(), &name, nullptr, nullptr), 0);
    EXPECT_STREQ(name, "z49");
    // A piece that cannot be read ends the session.
    LeaDg broken(NEXAL_LEA_LOGTRACK);
    broken.put("d", 1);
    EXPECT_EQ(client.feed(broken.get()), -1);
}

TEST_F(FileInfoTest, TheAccessorsWalkTheListToItsEnd)
{
    three_files();
    const char *name = nullptr;
    int id = 0, second = 0;
    EXPECT_EQ(lea_get_first_file_info(session(), &name, &id, &second), LEA_FILE_INFO_OK);
    EXPECT_STREQ(name, "a.log");
    EXPECT_EQ(id, 11);
    EXPECT_EQ(second, 101);
    EXPECT_EQ(lea_get_next_file_info(session(), &name, &id, &second), LEA_FILE_INFO_PURGED);
    EXPECT_EQ(lea_get_next_file_info(session(), &name, &id, &second), LEA_FILE_INFO_OK);
    EXPECT_STREQ(name, "fw.log") << "the file being written";
    EXPECT_EQ(lea_get_next_file_info(session(), &name, &id, &second), LEA_FILE_INFO_END);
    EXPECT_EQ(lea_get_next_file_info(session(), &name, &id, &second), -1);
    EXPECT_TRUE(logged("lea_get_next_file_info: called without lea_get_first_file_info"));
    EXPECT_EQ(lea_get_last_file_info(session(), &name, &id, &second), LEA_FILE_INFO_OK);
    EXPECT_EQ(second, 103);
}

TEST_F(FileInfoTest, FilesAreFoundByNameAndById)
{
    three_files();
    // A search stops at the file being written (file id 0): a name or key
    // not listed before it finds that file.
    struct ByName {
        const char *name;
        int result, id, second;
    } by_name[] = {
        {"a.log", 0, 11, 101}, {"fw", 0, 0, 103}, {"missing", 0, 0, 103},
        {"purged", -1, 0, 0},  {"", -1, 0, 0},
    };
    for (const ByName &c : by_name) {
        int id = -5, second = -5;
        EXPECT_EQ(lea_get_fileid_by_filename(session(), &id, &second, c.name), c.result) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
        EXPECT_EQ(second, c.second) << c.name;
    }
    struct ById {
        int key;
        int result;
        const char *name;
    } by_id[] = {{11, 0, "a.log"}, {101, 0, "a.log"}, {12, LEA_FILE_INFO_PURGED, nullptr}, {77, 0, "fw.log"}};
    for (const ById &c : by_id) {
        const char *name = "unset";
        EXPECT_EQ(lea_get_filename_by_fileid(session(), &name, c.key), c.result) << c.key;
        EXPECT_STREQ(name, c.name) << c.key;
    }
    EXPECT_EQ(lea_get_fileid_by_filename(nullptr, nullptr, nullptr, "a.log"), -1);
}

// The walks never pass the end of the list, whatever lies beyond it in
// memory: here an entry placed after (or before) the array's end entry,
// which a walk past the end would find.
TEST_F(FileInfoTest, SearchesStopAtTheEndOfTheList)
{
    // The server's end entry carries a file id: only its second number
    // says that the list ends there.
    LeaDg dg(NEXAL_LEA_LOGTRACK);
    dg.put("dd dds dds", 1, 1, 11, 101, "a.log", 7, 0, "");
    ASSERT_EQ(client.feed(dg.get()), 0);
    lealogtrack_table *list = client.state()->files.parsed;
    ASSERT_EQ(list->count, 1);
    list->entries = static_cast<lealogtrack_file *>(realloc(list->entries, 3 * sizeof(lealogtrack_file)));
    list->entries[2] = {42, 99, "beyond"};
    int id = -5, second = -5;
    EXPECT_EQ(lea_get_fileid_by_filename(session(), &id, &second, "beyond"), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(second, 0);
    const char *name = "unset";
    EXPECT_EQ(lea_get_filename_by_fileid(session(), &name, 99), 0);
    EXPECT_EQ(name, nullptr);
}

TEST_F(FileInfoTest, AnEmptyListHasNoLastEntry)
{
    ASSERT_EQ(feed(1, 1, {}), 0);
    lealogtrack_table *list = client.state()->files.parsed;
    auto *block = static_cast<lealogtrack_file *>(calloc(2, sizeof(lealogtrack_file)));
    block[0] = {42, 99, "before"};
    block[1] = list->entries[0];
    free(list->entries);
    list->entries = block + 1;
    const char *name = "unset";
    int result = lea_get_last_file_info(session(), &name, nullptr, nullptr);
    list->entries = block;
    EXPECT_EQ(result, LEA_FILE_INFO_END);
    EXPECT_STRNE(name, "before");
}

} // namespace
