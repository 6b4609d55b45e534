// The sample a demo log server serves, read from a text file:
//
//   # a comment; blank lines are skipped
//   log <file name> <file id>          a log file; the lines below, up to
//                                      the next log, are its own
//   dict <id> <LEA value type>         a dictionary of values (ids from 1),
//                                      with its entries below
//   entry <value> <text>               a value and its text ('-' as the
//                                      value where the type has none)
//   record                             a record, with its fields below
//   field <name> <LEA value type> <dictionary id, or -> <value>
//
// Dictionary 0, the attribute names, is made from the field names of a log
// in the order they first appear. Values by LEA value type:
//   1-6, 12, 13, 15-17  a number (0x for hexadecimal; 13 is seconds since 1970)
//   7                   an IP protocol number
//   8                   a dotted IPv4 address
//   9                   the name of an attribute of the log
//   10, 11              a port number
//   14, 18-23           the rest of the line
//   24                  a UUID <w0,w1,w2,w3>, hexadecimal words
//   25                  an IPv6 address
// Dictionary entries carry a number for the types 1-5, 9 and 15, a byte for
// 6, a dotted address for 8 and a port for 10 and 11.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "lea/client/lea_client.h"

struct nexalrecord;

namespace demo {

struct DictEntry {
    std::string text;
    lea_value_cell value{};
};

struct Dict {
    int32_t id = 0;
    int32_t type = 0;
    std::vector<DictEntry> entries;
};

struct SampleRecord {
    nexalrecord *record = nullptr; // owned by the sample
    std::string text;              // "name=value ..." as the file gives it
};

struct SampleLog {
    std::string name;
    int32_t file_id = 0;
    std::vector<std::string> attributes; // dictionary 0
    std::vector<Dict> dicts;
    std::vector<SampleRecord> records;
};

class Sample {
public:
    Sample() = default;
    ~Sample();
    Sample(const Sample &) = delete;
    Sample &operator=(const Sample &) = delete;

    // Reads the file; false with the line number and what is wrong in
    // error.
    bool read(std::istream &in, std::string *error);

    // The log of that name or file id, or null.
    const SampleLog *by_name(const std::string &name) const;
    const SampleLog *by_file_id(int32_t file_id) const;
    const std::vector<SampleLog> &logs() const { return logs_; }

private:
    std::vector<SampleLog> logs_;
};

} // namespace demo
