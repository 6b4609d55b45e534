/*
 * Builds records field by field or through the factory and checks the syslog line their ToString
 * writes. The line starts with "<13>", a syslog stamp, the host, a date and time, the action and
 * the nexal_ip. Seven fixed slots follow as "name: text; ", each present even when empty, then the
 * other fields as "name: text;", ordered by byte order or by rank. Each test first starts the
 * engine from configuration text with InitializeEngine. Factory tests fill the fixture's library
 * with attribute names and resolved texts, which the factory turns into field names and values.
 */
#include "app/records/AuditRecord.h"
#include "app/records/Record.h"
#include "app/records/RecordFactory.h"
#include "app/records/RecordGuard.h"
#include "app/support/app_test_support.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

using Tarnwick::AuditRecord;
using Tarnwick::LeaField;
using Tarnwick::Record;
using Tarnwick::RecordFactory;

namespace {

// 2 January 2024, 03:04:05 UTC.
const char janSecond[] = "1704164645";

// Pins the time zone so janSecond formats as Jan 02 03:04:05 on any host.
class RecordTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        setenv("TZ", "UTC", 1);
        // tzset makes the C time functions reread TZ; setenv alone would leave the old zone in
        // effect.
        tzset();
    }

    // The buffer is one byte longer than size and zero-filled, so the string read back ends in a
    // NUL whatever ToString writes within size; 4095 leaves at most 4094 characters of line.
    static std::string Line(const Record &record, size_t size = 4095)
    {
        std::vector<char> buffer(size + 1, '\0');
        record.ToString(size, buffer.data());
        return buffer.data();
    }

    // Sets the fields in the given order, which matters because a name's first text is the one
    // kept.
    static void Fill(Record &record, const std::vector<std::pair<std::string, std::string>> &fields)
    {
        for (const auto &[name, text] : fields)
            record.SetField(name, text);
    }
};

// Fills time, action, orig and all seven fixed slots, plus i/f_dir and i/f_name, so the full line
// ends in two appended fields.
const std::vector<std::pair<std::string, std::string>> sampleFields = {
    {"time", janSecond},    {"action", "accept"}, {"orig", "192.0.2.10"}, {"src", "10.0.0.1"},
    {"dst", "10.0.0.2"},    {"proto", "tcp"},     {"service", "80"},      {"s_port", "34567"},
    {"product", "gateway"}, {"rule", "3"},        {"i/f_dir", "inbound"}, {"i/f_name", "eth0"},
};

// The host is nexal_ip unless use_mgmt_server_ip=false, in which case it is orig, or empty when
// orig is missing. With no time, both stamps are empty and only their spaces remain. Appended
// fields sort by bytes: "B" (0x42), "_" (0x5F), "a", "b". "%s%n" appears literally.
TEST_F(RecordTest, SyslogLineSlotsStampsAndSortedExtras)
{
    const struct {
        const char *name;
        std::string config;
        std::vector<std::pair<std::string, std::string>> fields;
        const char *line;
    } cases[] = {
        {"full record", "nexal_ip=192.0.2.1\n", sampleFields,
         "<13>Jan 02 03:04:05 192.0.2.1 02Jan2024 03:04:05 accept 192.0.2.1 product: gateway; src: 10.0.0.1; "
         "s_port: 34567; dst: 10.0.0.2; service: 80; proto: tcp; rule: 3;i/f_dir: inbound;i/f_name: eth0;"},
        {"no action",
         "nexal_ip=192.0.2.1\n",
         {{"time", janSecond}, {"src", "10.0.0.1"}},
         "<13>Jan 02 03:04:05 192.0.2.1 02Jan2024 03:04:05  192.0.2.1 product: ; src: 10.0.0.1; s_port: ; "
         "dst: ; "
         "service: ; proto: ; rule: ;"},
        {"orig as host",
         "nexal_ip=192.0.2.1\nuse_mgmt_server_ip=false\n",
         {{"time", janSecond}, {"orig", "192.0.2.10"}, {"action", "drop"}},
         "<13>Jan 02 03:04:05 192.0.2.10 02Jan2024 03:04:05 drop 192.0.2.1 product: ; src: ; s_port: ; dst: "
         "; "
         "service: ; proto: ; rule: ;"},
        {"orig off and absent",
         "nexal_ip=192.0.2.1\nuse_mgmt_server_ip=false\n",
         {{"time", janSecond}},
         "<13>Jan 02 03:04:05  02Jan2024 03:04:05  192.0.2.1 product: ; src: ; s_port: ; dst: ; service: ; "
         "proto: ; rule: ;"},
        {"no time",
         "nexal_ip=192.0.2.1\n",
         {{"action", "accept"}},
         "<13> 192.0.2.1  accept 192.0.2.1 product: ; src: ; s_port: ; dst: ; service: ; proto: ; rule: ;"},
        {"extras in byte order, texts never formats",
         "nexal_ip=192.0.2.1\n",
         {{"time", janSecond}, {"b", "%s%n"}, {"B", "2"}, {"a", "1"}, {"_", "3"}},
         "<13>Jan 02 03:04:05 192.0.2.1 02Jan2024 03:04:05  192.0.2.1 product: ; src: ; s_port: ; dst: ; "
         "service: ; proto: ; rule: ;B: 2;_: 3;a: 1;b: %s%n;"},
    };
    for (const auto &c : cases) {
        // The configuration is read when the engine starts, so each case starts it with its own
        // lines plus a syslog_port.
        InitializeEngine(c.config + "syslog_port=1514\n");
        Record record;
        Fill(record, c.fields);
        EXPECT_EQ(Line(record), c.line) << c.name;
        // Shut down before the next case starts the engine again with other settings.
        Tarnwick::TarnwickEngine::Shutdown();
    }
}

// The same fields go into a plain and an audit record: the second action and the second x are
// dropped, and only the audit line shows "audit/" before its action.
TEST_F(RecordTest, FirstTextOfANameStaysAndAuditPrefixesItsAction)
{
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=1514\n");
    Record log;
    AuditRecord audit;
    for (Record *record : std::initializer_list<Record *>{&log, &audit}) {
        Fill(*record,
             {{"time", janSecond}, {"action", "Login"}, {"action", "Logout"}, {"x", "1"}, {"x", "2"}});
    }
    const std::string rest = " 192.0.2.1 product: ; src: ; s_port: ; dst: ; service: ; proto: ; rule: ;x: 1;";
    EXPECT_EQ(Line(log), "<13>Jan 02 03:04:05 192.0.2.1 02Jan2024 03:04:05 Login" + rest);
    EXPECT_EQ(Line(audit), "<13>Jan 02 03:04:05 192.0.2.1 02Jan2024 03:04:05 audit/Login" + rest);
}

// ToString(size, buffer, &length) writes at most size bytes including the NUL, sets length to the
// characters written and returns whether the whole line fit. With one byte too few, the last
// appended item is dropped whole, but a cut inside the fixed part falls on any byte. Size 10 keeps
// 9 characters, and size 1 gives an empty string.
TEST_F(RecordTest, CutStaysInsideTheBufferAndReportsFalse)
{
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=1514\n");
    Record record;
    Fill(record, sampleFields);
    const std::string full = Line(record);
    // Everything before the first appended field: the stamps, host, action and fixed slots.
    const std::string fixed = full.substr(0, full.find("i/f_dir"));
    const size_t lastItem = std::strlen("i/f_name: eth0;");

    const struct {
        size_t size;
        bool complete;
        std::string line;
    } cases[] = {
        {full.size() + 1, true, full},    {full.size(), false, full.substr(0, full.size() - lastItem)},
        {fixed.size() + 1, false, fixed}, {fixed.size(), false, fixed.substr(0, fixed.size() - 1)},
        {10, false, full.substr(0, 9)},   {1, false, ""},
    };
    for (const auto &c : cases) {
        // Guard bytes after the buffer catch any write past size.
        std::vector<char> buffer(c.size + 64, '#');
        // A starting value no case expects, so a length left unset fails the check.
        size_t length = 12345;
        EXPECT_EQ(record.ToString(c.size, buffer.data(), &length), c.complete) << c.size;
        EXPECT_EQ(std::string(buffer.data()), c.line) << c.size;
        EXPECT_EQ(length, c.line.size()) << c.size;
        // The 64 '#' bytes past size must stay untouched.
        EXPECT_EQ(std::string(buffer.begin() + c.size, buffer.end()), std::string(64, '#')) << c.size;
    }
}

// A 5000-byte product slot fills the 4095-byte buffer with 4094 characters and the NUL, so the
// appended "zz" never appears and ToString reports false.
TEST_F(RecordTest, LongFieldIsCutToTheDestinationBuffer)
{
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=1514\n");
    Record record;
    Fill(record, {{"product", std::string(5000, 'p')}, {"zz", "after"}});
    std::vector<char> buffer(4095 + 64, '#');
    size_t length = 0;
    EXPECT_FALSE(record.ToString(4095, buffer.data(), &length));
    EXPECT_EQ(std::strlen(buffer.data()), 4094u);
    EXPECT_EQ(length, 4094u);
    EXPECT_EQ(std::string(buffer.begin() + 4095, buffer.end()), std::string(64, '#'));
}

// Short names and texts are copied by their length's own path: every
// length up to past the longest of them arrives whole, with nothing of the
// bytes around it, in the slots and in the appended fields.
TEST_F(RecordTest, NamesAndTextsOfEveryShortLengthArriveWhole)
{
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=1514\n");
    const std::string source = "[abcdefghijklmnopqrstuvwxyz0123456789ABCDEF]";
    // The letters between the brackets are 42 bytes long, so for every n up to 40 the view ends
    // before the closing bracket.
    for (size_t n = 0; n <= 40; ++n) {
        const std::string text = source.substr(1, n);
        // The leading "n" keeps the name from matching a fixed slot, and gives a one-letter name
        // when n is 0.
        const std::string name = "n" + source.substr(1, n);
        Record record;
        // Views into the middle of a longer text: a copy that reads or
        // writes one byte too many shows a bracket or loses a letter.
        record.SetField("product", std::string_view(source).substr(1, n));
        record.SetField(std::string_view(name), std::string_view(source).substr(1, n));
        const std::string line = Line(record);
        EXPECT_NE(line.find("product: " + text + "; src:"), std::string::npos) << n;
        // 7 is the length of "rule: ;", which ends the fixed part, so the rest must be exactly
        // this one appended field.
        EXPECT_EQ(line.substr(line.find("rule: ;") + 7), name + ": " + text + ";") << n;
    }
}

// Appended fields live in room cut from the record's memory and move to a
// larger place when it is full: every field arrives once and in its place,
// whether the room was reserved, ran out one field past it, or ended at the
// edge of the record's own memory with the texts spilling past it too.
TEST_F(RecordTest, AppendedFieldsOutgrowingTheirRoomAllArrive)
{
    // Each case gives the room reserved beforehand, the number of fields set and the length of
    // each text, chosen around the room's edges as the comment above describes.
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=1514\n");
    const struct {
        size_t reserved;
        size_t fields;
        size_t textLength;
    } cases[] = {
        {0, 1, 3}, {0, 300, 3}, {16, 17, 3}, {40, 41, 1}, {153, 153, 40}, {154, 154, 40}, {100, 200, 60},
    };
    for (const auto &c : cases) {
        Record record;
        record.Reserve(c.reserved);
        std::string items;
        // Given in reverse, so the line's order is the record's work.
        for (size_t i = c.fields; i-- > 0;) {
            char name[24];
            // Zero-padding to four digits makes byte order equal numeric order for every count
            // used here.
            std::snprintf(name, sizeof(name), "f%04zu", i);
            // The letter cycles with i, so a text arriving under another field's name shows up.
            const std::string text = std::string(c.textLength, 'a' + char(i % 26));
            record.SetField(std::string_view(name), text);
            // Prepending builds the expected items in ascending order.
            items = std::string(name) + ": " + text + ";" + items;
        }
        // 65535 bytes is enough for the largest case, 200 items of about 68 bytes, so no cut hides
        // a field.
        const std::string line = Line(record, 65535);
        EXPECT_EQ(line.substr(line.find("rule: ;") + 7), items)
            << c.reserved << " reserved, " << c.fields << " fields";
    }
}

// Ranks of one table order the appended fields, also when they arrive out
// of order or after the line was written; fields of different tables fall
// back to their names.
TEST_F(RecordTest, RanksOfOneTableOrderTheAppendedFields)
{
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=1514\n");
    // The two ints are separate objects, so their addresses stand for two different tables; their
    // values are unused.
    const int table = 0, otherTable = 0;
    // A FieldKey for name from KeyOf, with its rank and table set by hand.
    const auto key = [](const char *name, uint32_t rank, const void *from) {
        Tarnwick::FieldKey key = Record::KeyOf(name);
        key.rank = rank;
        key.table = from;
        return key;
    };
    const auto items = [](const Record &record) {
        const std::string line = Line(record);
        return line.substr(line.find("rule: ;") + 7);
    };

    Record ranked;
    // Ranks that disagree with the names' byte order show which one decides.
    ranked.SetField(key("c", 2, &table), "2");
    ranked.SetField(key("a", 0, &table), "0");
    EXPECT_EQ(items(ranked), "a: 0;c: 2;");
    ranked.SetField(key("z", 1, &table), "1");
    EXPECT_EQ(items(ranked), "a: 0;z: 1;c: 2;") << "a field set after the line was written";
    ranked.SetField(key("z", 1, &table), "again");
    EXPECT_EQ(items(ranked), "a: 0;z: 1;c: 2;") << "the first text of a rank stays";

    // c and a carry ranks of different tables, and b has none, so all three fall back to name
    // order.
    Record mixed;
    mixed.SetField(key("c", 0, &table), "1");
    mixed.SetField(key("a", 1, &otherTable), "2");
    mixed.SetField("b", "3");
    EXPECT_EQ(items(mixed), "a: 2;b: 3;c: 1;");

    // One table ranks c before a, but the unranked b set between them leaves the line in name
    // order.
    Record unrankedBetween;
    unrankedBetween.SetField(key("c", 0, &table), "1");
    unrankedBetween.SetField("b", "2");
    unrankedBetween.SetField(key("a", 1, &table), "3");
    EXPECT_EQ(items(unrankedBetween), "a: 3;b: 2;c: 1;");
}

TEST_F(RecordTest, RecordGuardDeletesItsRecord)
{
    // The override requires Record's destructor to be virtual, so deleting through the guard
    // reaches this count.
    struct Counted : Record {
        explicit Counted(int &deleted) : deleted_(deleted) {}
        ~Counted() override { ++deleted_; }
        int &deleted_;
    };
    int deleted = 0;
    // The guard's scope is left by an exception, which must still delete the record exactly once.
    try {
        Tarnwick::RecordGuard guard(new Counted(deleted));
        guard->SetField("a", "b");
        throw std::runtime_error("passing");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(deleted, 1);
}

// value is zeroed by {} and the bytes are copied to its front, so the list must fit in value.
LeaField Field(int32_t attribute, int32_t type, std::initializer_list<unsigned char> bytes)
{
    LeaField field = {attribute, type, {}, -1};
    std::copy(bytes.begin(), bytes.end(), field.value);
    return field;
}

// The integer is copied in host byte order.
LeaField IntField(int32_t attribute, int32_t type, int32_t value)
{
    LeaField field = {attribute, type, {}, -1};
    std::memcpy(field.value, &value, sizeof(value));
    return field;
}

// The cases show each type's conversion. Type 8 prints bytes as a dotted address, and type 7 maps
// the low byte (0x106 gives 6) to tcp, udp, icmp or unknown. Type 13 prints decimal seconds, with
// -1 kept as "-1". Types 10 and 11 read two bytes high first (0x87 0x07 is 34567). Type 3 looks
// its first byte up in resolvedTexts.
TEST_F(RecordTest, FactoryConvertsFieldsByValueType)
{
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=1514\n");
    // Attribute 0 is named "x", not a fixed slot, so each converted value appears as the one
    // appended field.
    library.attributeNames = {{0, "x"}};
    library.resolvedTexts = {{7, "resolved by the dictionary"}};
    const struct {
        const char *name;
        LeaField field;
        const char *item; // what the field appends to the line
    } cases[] = {
        {"address", Field(0, 8, {192, 0, 2, 10}), "x: 192.0.2.10;"},
        {"zero address", Field(0, 8, {0, 0, 0, 0}), "x: 0.0.0.0;"},
        {"address bytes of every width", Field(0, 8, {255, 100, 90, 9}), "x: 255.100.90.9;"},
        {"tcp", IntField(0, 7, 6), "x: tcp;"},
        {"udp", IntField(0, 7, 17), "x: udp;"},
        {"icmp", IntField(0, 7, 1), "x: icmp;"},
        {"unlisted protocol", IntField(0, 7, 50), "x: unknown;"},
        {"protocol by low byte", IntField(0, 7, 0x106), "x: tcp;"},
        {"time", IntField(0, 13, 1704164645), "x: 1704164645;"},
        {"time before 1970", IntField(0, 13, -1), "x: -1;"},
        {"port", Field(0, 10, {0x87, 0x07}), "x: 34567;"},
        {"other port", Field(0, 11, {0x00, 0x50}), "x: 80;"},
        {"dictionary value", Field(0, 3, {7}), "x: resolved by the dictionary;"},
        // The library gives no text and no name: both become empty texts.
        {"value without text", Field(0, 20, {9}), "x: ;"},
        {"unnamed attribute", Field(5, 8, {10, 0, 0, 1}), ": 10.0.0.1;"},
    };
    const std::string fixed = "product: ; src: ; s_port: ; dst: ; service: ; proto: ; rule: ;";
    for (const auto &c : cases) {
        // The test takes ownership of the record CreateRecord returns, and unique_ptr deletes it.
        std::unique_ptr<Record> record(
            RecordFactory::Instance()->CreateRecord(library.logSession, &c.field, 1));
        const std::string line = Line(*record);
        EXPECT_EQ(line.substr(line.find("product:")), fixed + c.item) << c.name;
    }
}

// The time field becomes the line's stamps, and action value 3 resolves to Login. Of the two src
// addresses, only the first stays.
TEST_F(RecordTest, FactoryMakesAuditRecordsForTheAuditSessionAndKeepsTimeAsSeconds)
{
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=1514\n");
    library.attributeNames = {{0, "time"}, {1, "action"}, {2, "src"}};
    library.resolvedTexts = {{3, "Login"}};
    const LeaField fields[] = {IntField(0, 13, 1704164645), Field(1, 1, {3}), Field(2, 8, {10, 0, 0, 1}),
                               Field(2, 8, {10, 0, 0, 2})};
    const std::string rest =
        " 192.0.2.1 product: ; src: 10.0.0.1; s_port: ; dst: ; service: ; proto: ; rule: ;";

    // The session alone decides the record's kind: the same four fields from the audit session
    // give the audit/ prefix.
    std::unique_ptr<Record> log(RecordFactory::Instance()->CreateRecord(library.logSession, fields, 4));
    EXPECT_EQ(Line(*log), "<13>Jan 02 03:04:05 192.0.2.1 02Jan2024 03:04:05 Login" + rest);
    std::unique_ptr<Record> audit(RecordFactory::Instance()->CreateRecord(library.auditSession, fields, 4));
    EXPECT_EQ(Line(*audit), "<13>Jan 02 03:04:05 192.0.2.1 02Jan2024 03:04:05 audit/Login" + rest);
}

// Names are worked out once per dictionary: the line follows a dictionary
// that renames an attribute or brings new ones, and keeps byte order and
// the first text of a name however the attribute ids run.
TEST_F(RecordTest, FactoryFollowsTheSessionsDictionary)
{
    // Attributes 2 and 3 are both named beta; attribute 3 comes first in the fields, so "three"
    // stays and "four" is dropped. Attribute 4 names the src slot, so it is not among the appended
    // items. "Alpha" sorts first because 'A' is below 'a'.
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=1514\n");
    library.attributeNames = {{0, "zeta"}, {1, "Alpha"}, {2, "beta"}, {3, "beta"}, {4, "src"}};
    library.resolvedTexts = {{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}, {5, "five"}};
    const auto itemsOf = [&](std::vector<LeaField> fields) {
        std::unique_ptr<Record> record(RecordFactory::Instance()->CreateRecord(
            library.logSession, fields.data(), static_cast<int32_t>(fields.size())));
        const std::string line = Line(*record);
        return line.substr(line.find("rule: ;") + 7);
    };
    const std::vector<LeaField> fields = {Field(0, 3, {1}), Field(1, 3, {2}), Field(3, 3, {3}),
                                          Field(2, 3, {4}), Field(4, 3, {5})};
    EXPECT_EQ(itemsOf(fields), "Alpha: two;beta: three;zeta: one;");

    library.attributeNames[0] = "aaa";
    library.attributeNames[6] = "gamma";
    EXPECT_EQ(itemsOf({Field(6, 3, {5}), Field(0, 3, {1}), Field(2, 3, {4})}),
              "aaa: one;beta: four;gamma: five;")
        << "renamed and new attributes";
    // With attribute 0 renamed, "aaa" now sorts after "Alpha" for the same fields.
    EXPECT_EQ(itemsOf(fields), "Alpha: two;aaa: one;beta: three;");
    EXPECT_EQ(itemsOf(fields), "Alpha: two;aaa: one;beta: three;") << "the same fields again";
    // Attributes 0 and 1 now share the name Alpha, and attribute 0 comes first, so "one" stays and
    // "two" is dropped.
    library.attributeNames[0] = "Alpha";
    EXPECT_EQ(itemsOf(fields), "Alpha: one;beta: three;") << "the same fields after two names became one";
}

// Records take their names from the factory without copying them: a record
// made before a dictionary renamed its attributes keeps the old names, and
// while the library's stamp stays the factory reads only names it has not
// met.
TEST_F(RecordTest, FactoryNamesLastAsLongAsTheirRecords)
{
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=1514\n");
    library.attributeNames = {{0, "zeta"}, {1, "alpha"}};
    library.resolvedTexts = {{1, "one"}, {2, "two"}};
    library.namesStamp = 41;
    const auto make = [&](std::vector<LeaField> fields) {
        return std::unique_ptr<Record>(RecordFactory::Instance()->CreateRecord(
            library.logSession, fields.data(), static_cast<int32_t>(fields.size())));
    };
    const auto itemsOf = [&](const Record &record) {
        const std::string line = Line(record);
        return line.substr(line.find("rule: ;") + 7);
    };
    const std::unique_ptr<Record> before = make({Field(0, 3, {1})});
    const std::unique_ptr<Record> unmet = make({Field(1, 3, {2}), Field(0, 3, {1})});
    EXPECT_EQ(itemsOf(*unmet), "alpha: two;zeta: one;") << "an id first met under the same stamp";

    // The names change while namesStamp stays 41, so the next record still shows the names read
    // earlier.
    library.attributeNames = {{0, "a name long enough to need a heap block"}, {1, "b"}};
    EXPECT_EQ(itemsOf(*make({Field(1, 3, {2}), Field(0, 3, {1})})), "alpha: two;zeta: one;")
        << "names kept while the stamp stays";
    // A new stamp makes the factory read the dictionary again.
    library.namesStamp = 42;
    const std::unique_ptr<Record> after = make({Field(1, 3, {2}), Field(0, 3, {1})});
    EXPECT_EQ(itemsOf(*after), "a name long enough to need a heap block: one;b: two;");
    // Records made earlier keep the names they were given.
    EXPECT_EQ(itemsOf(*before), "zeta: one;");
    EXPECT_EQ(itemsOf(*unmet), "alpha: two;zeta: one;");
}

} // namespace
