// Log-file lists: the sequence a server prepares and the table a client
// reads it into, and the client's accessors over a complete list.
#include <cstring>
#include <string>
#include <vector>

#include "base/container/lst.h"
#include "lea/client/lea_client_harness.h"
#include "lea/tracking/lea_file_info.h"
#include "lea/tracking/lea_logtrack.h"

namespace {

// A file as the tests describe it. The same shape feeds the server's parse callback and the
// entries of hand-built datagrams.
struct File {
    std::string name;
    int file_id;
    int second;
};

// The files the parse function of the tests hands out.
std::vector<File> files_to_parse;

// Parse callback given to the server table in SetUp. It ignores the table and copies
// files_to_parse into a calloc'ed array with one extra element. Because calloc zeroes memory, that
// last element has id 0, second 0 and an empty name, the same fields as the end entry the
// datagrams carry.
lealogtrack_file *parse_files(lealogtrack_table *)
{
    auto *array =
        static_cast<lealogtrack_file *>(calloc(files_to_parse.size() + 1, sizeof(lealogtrack_file)));
    for (size_t i = 0; i < files_to_parse.size(); ++i) {
        array[i].file_id = files_to_parse[i].file_id;
        array[i].second = files_to_parse[i].second;
        // snprintf truncates a name that is longer than the name field and always NUL-terminates
        // it.
        snprintf(array[i].name, sizeof array[i].name, "%s", files_to_parse[i].name.c_str());
    }
    return array;
}

// n files "dir/f<i>.log" with file id i + 1 and second number 1000 + i.
std::vector<File> numbered(int n)
{
    // For example, numbered(2) gives "dir/f0.log" with id 1 and second 1000, then "dir/f1.log"
    // with id 2 and second 1001.
    std::vector<File> files;
    for (int i = 0; i < n; ++i)
        files.push_back({"dir/f" + std::to_string(i) + ".log", i + 1, 1000 + i});
    return files;
}

// Two tables per test. The server has the parse callback and produces sequences; the client has
// none and only decodes what it is given.
class LogtrackTest : public LeaTest {
protected:
    void SetUp() override
    {
        LeaTest::SetUp();
        ASSERT_EQ(lealogtrack_init(&server, parse_files), 0);
        ASSERT_EQ(lealogtrack_init(&client, nullptr), 0);
    }
    void TearDown() override
    {
        // Both tables are destroyed before the base fixture tears down.
        lealogtrack_destroy_x(&server);
        lealogtrack_destroy_x(&client);
        LeaTest::TearDown();
    }
    // The server's sequence of the files, as datagram bodies.
    std::vector<Bytes> sequence_of(const std::vector<File> &files)
    {
        // parse_files reads this global during lealogtrack_parse_logtrack, so it must be set
        // before the parse.
        files_to_parse = files;
        EXPECT_EQ(lealogtrack_parse_logtrack(&server), 0);
        EXPECT_EQ(lealogtrack_prepare_buffer(&server, nullptr), 0);
        std::vector<Bytes> bodies;
        // Each node of the server's list holds one prepared body and its length. The bytes are
        // copied into Bytes in list order, so the result does not depend on the server's buffers.
        for (lst_node_t *node = lst_first(lealogtrack_get_list(&server)); node; node = lst_next(node)) {
            const auto *prepared = static_cast<const lealogtrack_prepared *>(lst_data(node));
            bodies.emplace_back(prepared->body, prepared->body + prepared->length);
        }
        return bodies;
    }
    // What the client's decoder says to each body.
    std::vector<int> read(std::vector<Bytes> bodies)
    {
        // In these tests the decoder answers 2 to a datagram that leaves the sequence open, 0 to
        // the one that completes it and 1 to one it rejects.
        std::vector<int> results;
        for (Bytes &body : bodies) {
            _NexalDatagram dg = reading(body);
            // Bodies are decoded in the given order into the one client table, so state carries
            // over from one datagram to the next.
            results.push_back(lealogtrack_deserialize_logtrack(&client, &dg));
        }
        return results;
    }

    lealogtrack_table server;
    lealogtrack_table client;
};

// Fifty entries fit a datagram and the end entry takes a slot. So 120 files go out as 50, 50 and
// 20 plus the end entry, answered {2, 2, 0}. With 49 files the end entry still fits in one
// datagram, and 0 files send the end entry alone.
TEST_F(LogtrackTest, ASequenceCarriesFiftyFilesADatagramAndEndsWithTheEndEntry)
{
    struct Case {
        int files;
        std::vector<int> results;
    } cases[] = {
        {120, {2, 2, 0}},
        {50, {2, 0}}, // the second datagram holds only the end entry
        {0, {0}},
        {49, {0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(read(sequence_of(numbered(c.files))), c.results) << c.files;
        // count excludes the end entry, so entries holds count + 1 elements.
        ASSERT_EQ(client.count, c.files);
        for (int i = 0; i < c.files; ++i) {
            EXPECT_EQ(client.entries[i].file_id, i + 1);
            EXPECT_EQ(client.entries[i].second, 1000 + i);
            // The files were named "dir/f<i>.log"; the client keeps only the part after the last
            // slash.
            EXPECT_STREQ(client.entries[i].name, ("f" + std::to_string(i) + ".log").c_str());
        }
        EXPECT_EQ(client.entries[c.files].second, 0) << "the array ends with one end entry";
    }
}

TEST_F(LogtrackTest, NamesAreCutToTheirBaseName)
{
    // A full path, an empty name and a name without any slash.
    std::vector<File> files = {{"/var/log/fw/2024-01-02.log", 3, 5}, {"", 4, 6}, {"plain", 5, 7}};
    EXPECT_EQ(read(sequence_of(files)), std::vector<int>{0});
    EXPECT_STREQ(client.entries[0].name, "2024-01-02.log");
    // The empty name, after the server's preparation, reads back as "fw". Compare "fw.log" for an
    // empty name written straight into a datagram further down.
    EXPECT_STREQ(client.entries[1].name, "fw");
    EXPECT_STREQ(client.entries[2].name, "plain");
    // The unique id starts at 1, and each change returns the next value.
    EXPECT_EQ(lealogtrack_get_unique_id(&server), 1);
    EXPECT_EQ(lealogtrack_change_unique_id(&server), 2);
    server.unique_id = -1;
    // Going past -1 would give 0, which is skipped, so the next id is 1.
    EXPECT_EQ(lealogtrack_change_unique_id(&server), 1) << "0 is skipped";

    // A name the server sends empty is the client's "fw.log".
    WrittenDg dg;
    // Index 1 of total 1, then one entry with id 8, second 9 and an empty name, then the end
    // entry. One datagram completes the sequence, so the answer is 0.
    dg_printf(dg.get(), "dd dds dds", 1, 1, 8, 9, "", 0, 0, "");
    EXPECT_EQ(lealogtrack_deserialize_logtrack(&client, dg.get()), 0);
    EXPECT_STREQ(client.entries[0].name, "fw.log");
}

} // namespace

namespace {

// A datagram of a sequence: index, total, the entries given, then the end
// entry unless told otherwise.
Bytes piece(int index, int total, const std::vector<File> &entries, bool end = true)
{
    WrittenDg dg;
    // The header is the datagram's index within the sequence, then the sequence's total.
    dg_printf(dg.get(), "dd", index, total);
    for (const File &f : entries)
        dg_printf(dg.get(), "dds", f.file_id, f.second, f.name.c_str());
    // Leaving out the end entry lets a test build an unterminated sequence.
    if (end)
        dg_printf(dg.get(), "dds", 0, 0, "");
    return dg.body();
}

std::vector<File> slice(const std::vector<File> &files, size_t from, size_t to)
{
    // Half-open range [from, to). The casts give signed offsets for the iterator arithmetic.
    return std::vector<File>(files.begin() + static_cast<long>(from), files.begin() + static_cast<long>(to));
}

TEST_F(LogtrackTest, EntriesAreAppendedInTheOrderTheyArrive)
{
    // A server may fill its datagrams less than full.
    std::vector<File> files = numbered(50);
    // 30 and 20 entries, fewer than the 50 a full datagram holds. The client appends each
    // datagram's entries after those it already has.
    EXPECT_EQ(read({piece(1, 2, slice(files, 0, 30)), piece(2, 2, slice(files, 30, 50))}),
              (std::vector<int>{2, 0}));
    ASSERT_EQ(client.count, 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(client.entries[i].file_id, i + 1) << i;
    EXPECT_EQ(client.entries[50].second, 0);
}

// Cases: a skipped index, a start at index 2, a total that changes midway, and an index above the
// total are all answered 1. A repeated index 1 is answered 2 like a fresh start, but a repeated
// index 2 is refused.
TEST_F(LogtrackTest, EachDatagramMustFollowThePreviousOne)
{
    std::vector<File> files = numbered(150);
    struct Case {
        const char *what;
        std::vector<Bytes> pieces;
        std::vector<int> results;
    } cases[] = {
        {"a datagram skipped",
         {piece(1, 3, slice(files, 0, 50)), piece(3, 3, slice(files, 100, 150))},
         {2, 1}},
        {"no first datagram", {piece(2, 2, slice(files, 50, 60))}, {1}},
        {"the total changes", {piece(1, 3, slice(files, 0, 50)), piece(2, 2, slice(files, 50, 60))}, {2, 1}},
        {"a datagram twice",
         {piece(1, 3, slice(files, 0, 50)), piece(1, 3, slice(files, 0, 50)),
          piece(2, 3, slice(files, 50, 100)), piece(2, 3, slice(files, 50, 100))},
         {2, 2, 2, 1}},
        {"an index past the total", {piece(4, 3, {})}, {1}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(read(c.pieces), c.results) << c.what;
        // The cases share one client table, so each also checks that the previous failure emptied
        // it.
        EXPECT_EQ(client.count, 0) << c.what << ": a failed sequence leaves nothing behind";
    }
}

TEST_F(LogtrackTest, ASequenceIsBounded)
{
    std::vector<File> files = numbered(51);
    // A total above LEALOGTRACK_MAX_DATAGRAMS is refused before any entry is read.
    EXPECT_EQ(read({piece(1, LEALOGTRACK_MAX_DATAGRAMS + 1, {})}), std::vector<int>{1})
        << "too many datagrams";
    EXPECT_EQ(read({piece(1, 0, {})}), std::vector<int>{1}) << "no datagram at all";
    // The total of 2 is valid, but 51 entries exceed the 50 one datagram may carry.
    EXPECT_EQ(read({piece(1, 2, files)}), std::vector<int>{1}) << "51 entries in one datagram";
    EXPECT_EQ(read({piece(1, 1, slice(files, 0, 3), false)}), std::vector<int>{1}) << "no end entry";
    // A total exactly at the limit with 50 entries is accepted and leaves the sequence open,
    // answered 2.
    EXPECT_EQ(read({piece(1, LEALOGTRACK_MAX_DATAGRAMS, slice(files, 0, 50))}), std::vector<int>{2});
}

} // namespace
