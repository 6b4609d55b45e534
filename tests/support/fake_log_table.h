// What the fake log server serves: per log file its descriptor, its
// dictionaries and a table of records, with the events of its stream (a
// log switch, a dropped connection, the end of the session). A table is
// built in code or read from text:
//
//   # a comment
//   log <name> <file id>               a log, with the lines below up to the next log
//   dict <id> <type> <hash flag>       a dictionary, with the entry lines below
//   entry <value> <text>               '-' as the value where the type has none;
//                                      the text is the rest of the line
//   record                             a record, with the field lines below
//   field <attr> <type> <dict> <value> the value as its LEA value type is written
//   fill <attr> <type> <dict> <n> <c>  a text field of n copies of the character c
//   mark-end                           a session asked for the end starts here
//   switch <name> <file id>            the log switches file before the next record
//   drop                               the connection drops in the middle of the next record
//   repeat <n>                         the records are served n times over
//   end [drop]                         after the end of the file the server ends the
//                                      session (with a LEA end, or a LEA drop)
//
// Values: integers for types 1-5, 9, 12, 13, 15, 16 (decimal or 0x hex),
// 6, 7 (a byte) and 17 (16 bits); a dotted address for 8; a port number for
// 10 and 11; the rest of the line for the texts 14 and 18-23; the text form
// <w0,w1,w2,w3> (hex words) for 24; an IPv6 address for 25; nothing for any
// other type. Dictionary entries carry an integer for types 1-5, 9 and 15,
// a byte for 6, a dotted address for 8 and a port for 10 and 11.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace fakelea {

struct Field {
    int32_t attr = 0;
    int32_t type = 0; // LEA value type
    int32_t dict = -1;
    int64_t number = 0; // integers, bytes, ports and addresses in host order
    std::string text;   // texts
    std::array<uint32_t, 4> uuid{};
    std::array<uint8_t, 16> ip6{}; // network order
};

struct Record {
    std::vector<Field> fields;
};

struct DictEntry {
    std::string text;
    int64_t value = 0; // as a field's number
};

struct Dict {
    int32_t id = 0;
    int32_t type = 0;
    int32_t hash = 1;
    std::vector<DictEntry> entries;
};

// The log switches to another file before the record at index at of the
// stream (the records served in order, repeats included).
struct Switch {
    int64_t at = 0;
    std::string name;
    int32_t file_id = 0;
};

enum class Close { stay, end, drop };

struct Log {
    std::string name;
    int32_t file_id = 0;
    std::vector<Dict> dicts;
    std::vector<Record> records;
    int64_t end_index = -1; // where a session at the end starts; -1: after the last record
    std::vector<Switch> switches;
    int64_t repeat = 1;
    int64_t drop_at = -1; // the stream index of the record cut by a dropped connection
    Close close = Close::stay;

    int64_t stream_length() const { return static_cast<int64_t>(records.size()) * repeat; }
};

struct Table {
    std::vector<Log> logs;
};

// Reads a table; false with the line and what is wrong in error.
bool parse_table(std::istream &in, Table *table, std::string *error);
// The same from a text; a table that does not parse throws.
Table table_from_text(const std::string &text);

} // namespace fakelea
