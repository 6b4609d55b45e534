// Reading the demo log server's sample file and building its records.
#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "lea/adaptor/lea_filter_vt.h"
#include "lea/record/nexal_record.h"
#include "lea/record/nexal_uuid.h"
#include "lea/record/nexal_value.h"
#include "sample.h"

namespace demo {

namespace {

// A field as the file gives it; records are built once the log's
// attribute names are all known.
struct FieldLine {
    // The attribute name, which becomes the field's attribute id once all the log's names are
    // known.
    std::string name;
    int32_t type = 0;
    // The dictionary id, or -1 when the file gives "-".
    int32_t dict = -1;
    std::string value;
};

// A log and the field lines of its records, kept until build_records turns them into records.
struct LogLines {
    SampleLog log;
    std::vector<std::vector<FieldLine>> records;
};

// Base 0 accepts decimal, 0x hex and leading-0 octal, so "0x80" reads as 128 while "08" fails on
// the '8'; an empty text is refused because strtoll would return 0 with end already at the
// terminator.
bool number(const std::string &text, long long low, long long high, long long *out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    // Cleared so that an out-of-range value, reported only through ERANGE, is caught.
    errno = 0;
    long long value = strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

// The value of a field or dictionary entry of the LEA value type; false
// when the text is not one. A text value points into text.
bool cell_of(int32_t type, const std::string &text, lea_value_cell *cell, nexal_uuid *uuid)
{
    long long n = 0;
    switch (type) {
    case 6:
    case 7:
        if (!number(text, 0, 255, &n))
            return false;
        cell->byte = static_cast<uint8_t>(n);
        return true;
    case 8:
        return inet_pton(AF_INET, text.c_str(), &cell->addr) == 1;
    case 10:
    case 11:
        if (!number(text, 0, 65535, &n))
            return false;
        // Ports are kept in network byte order, so "80" is stored as htons(80); type 17 below
        // keeps its value in host order.
        cell->port = htons(static_cast<uint16_t>(n));
        return true;
    case 14:
    case 18 ... 23:
        // The cell points into text, so text must outlive every use of the cell.
        cell->text = text.c_str();
        return true;
    case 17:
        if (!number(text, 0, 65535, &n))
            return false;
        cell->u16 = static_cast<uint16_t>(n);
        return true;
    case 24:
        // Four hex words written as "<a,b,c,d>" go into the caller's uuid, which the cell then
        // points to.
        if (std::sscanf(text.c_str(), "<%x,%x,%x,%x>", &uuid->words[0], &uuid->words[1], &uuid->words[2],
                        &uuid->words[3]) != 4)
            return false;
        cell->uuid = uuid;
        return true;
    case 25:
        return inet_pton(AF_INET6, text.c_str(), cell->bytes) == 1;
    default:
        // Any other type from 1 to 25 is read as 32 bits, taking INT32_MIN through UINT32_MAX, so
        // 4294967295 is stored as -1.
        if (type < 1 || type > 25 || !number(text, INT32_MIN, UINT32_MAX, &n))
            return false;
        cell->i32 = static_cast<int32_t>(n);
        return true;
    }
}

// The value a dictionary entry of the type carries; '-' where it has none.
bool entry_value(int32_t type, const std::string &text, lea_value_cell *cell)
{
    // No type that reaches cell_of here is 24, so this uuid is never filled.
    nexal_uuid unused{};
    switch (type) {
    case 1 ... 6:
    case 8 ... 11:
    case 15:
        return cell_of(type, text, cell, &unused);
    default:
        // A type not listed above carries no value in its entries, and such an entry must write
        // "-".
        return text == "-";
    }
}

// The words of a line, and the rest of it after the first n words.
std::vector<std::string> words(const std::string &line, size_t n, std::string *rest)
{
    std::istringstream in(line);
    std::vector<std::string> found;
    std::string word;
    while (found.size() < n && in >> word)
        found.push_back(word);
    std::getline(in >> std::ws, *rest);
    return found;
}

// Ids follow the order in which names first appear, because an unknown name is appended to the
// list.
int32_t attribute_id(SampleLog &log, const std::string &name)
{
    auto it = std::find(log.attributes.begin(), log.attributes.end(), name);
    if (it != log.attributes.end())
        return static_cast<int32_t>(it - log.attributes.begin());
    log.attributes.push_back(name);
    return static_cast<int32_t>(log.attributes.size() - 1);
}

// Builds the log's records from their field lines; false with the field
// that is wrong in error.
bool build_records(LogLines &lines, std::string *error)
{
    SampleLog &log = lines.log;
    // Every name is registered before any value is built, so a type 9 field may name an attribute
    // whose own field only comes later.
    for (const auto &record : lines.records)
        for (const FieldLine &f : record)
            attribute_id(log, f.name);
    // One value object is reused for every field and destroyed on both the failure and the success
    // path.
    nexal_value_ex *value = nexal_value_ex_create();
    for (const auto &record : lines.records) {
        SampleRecord built{nexalrecord_create(), ""};
        // The record is stored before its fields are added, so the sample's destructor frees it
        // even when a later field fails.
        log.records.push_back(built);
        for (const FieldLine &f : record) {
            lea_value_cell cell{};
            nexal_uuid uuid{};
            bool ok = true;
            if (f.type == 9) {
                // The value names an attribute of the log.
                auto it = std::find(log.attributes.begin(), log.attributes.end(), f.value);
                ok = it != log.attributes.end();
                // This index is used only when the name was found; otherwise ok is false and the
                // field fails.
                cell.i32 = static_cast<int32_t>(it - log.attributes.begin());
            } else {
                ok = cell_of(f.type, f.value, &cell, &uuid);
            }
            if (!ok || lea_filter_value_lea_to_nexal(&cell, f.type, value) != 0 ||
                nexalrecord_add_value(built.record, f.dict, attribute_id(log, f.name), value) != 0) {
                *error = log.name + ": field " + f.name + ": bad value for type " + std::to_string(f.type);
                nexal_value_ex_destroy(value);
                return false;
            }
            log.records.back().text += (log.records.back().text.empty() ? "" : " ") + f.name + "=" + f.value;
        }
    }
    nexal_value_ex_destroy(value);
    return true;
}

} // namespace

Sample::~Sample()
{
    // Also frees the records of a log whose build stopped partway through.
    for (SampleLog &log : logs_)
        for (SampleRecord &record : log.records)
            nexalrecord_destroy(record.record);
}

bool Sample::read(std::istream &in, std::string *error)
{
    std::vector<LogLines> logs;
    std::string line;
    // Numbering starts at 1 and counts blank and comment lines too, so errors point to the file's
    // own lines.
    for (int number_of_line = 1; std::getline(in, line); ++number_of_line) {
        auto fail = [&](const std::string &what) {
            *error = "line " + std::to_string(number_of_line) + ": " + what;
            return false;
        };
        std::string rest;
        // Five words are enough to detect an extra word on log and dict lines; entry and field
        // lines are split again further down with their own counts.
        std::vector<std::string> w = words(line, 5, &rest);
        if (w.empty() || w[0][0] == '#')
            continue;
        long long a = 0, b = 0;
        if (w[0] == "log") {
            if (w.size() != 3 || !number(w[2], INT32_MIN, INT32_MAX, &a))
                return fail("log <file name> <file id>");
            logs.emplace_back();
            logs.back().log.name = w[1];
            logs.back().log.file_id = static_cast<int32_t>(a);
            continue;
        }
        if (logs.empty())
            return fail("a log line must come first");
        SampleLog &log = logs.back().log;
        if (w[0] == "dict") {
            // Dictionary ids run from 1 to 1023, and the type is a LEA value type from 1 to 25.
            if (w.size() != 3 || !number(w[1], 1, 1023, &a) || !number(w[2], 1, 25, &b))
                return fail("dict <id from 1> <LEA value type>");
            log.dicts.push_back({static_cast<int32_t>(a), static_cast<int32_t>(b), {}});
        } else if (w[0] == "entry") {
            w = words(line, 2, &rest);
            // The entry's text is the rest of the line, while its value is read by the type of the
            // most recent dict.
            DictEntry entry{rest, {}};
            if (log.dicts.empty() || w.size() != 2 || !entry_value(log.dicts.back().type, w[1], &entry.value))
                return fail("entry <value> <text>, after a dict line");
            log.dicts.back().entries.push_back(entry);
        } else if (w[0] == "record") {
            // A record line starts an empty field list; a record with no fields still builds as an
            // empty record.
            logs.back().records.emplace_back();
        } else if (w[0] == "field") {
            w = words(line, 4, &rest);
            // A field's dictionary is "-" or a number from 0 to 1023.
            if (logs.back().records.empty() || w.size() != 4 || !number(w[2], 1, 25, &a) ||
                (w[3] != "-" && !number(w[3], 0, 1023, &b)))
                return fail(
                    "field <name> <LEA value type> <dictionary id, or -> <value>, after a record line");
            logs.back().records.back().push_back(
                {w[1], static_cast<int32_t>(a), w[3] == "-" ? -1 : static_cast<int32_t>(b), rest});
        } else {
            return fail("unknown line");
        }
    }
    // Logs are built in file order, and the first failure ends the read; the logs that follow it
    // are never added to logs_.
    for (LogLines &lines : logs) {
        bool built = build_records(lines, error);
        // The sample owns what was built, whole or not.
        logs_.push_back(std::move(lines.log));
        if (!built)
            return false;
    }
    return true;
}

// The first log with the name wins when names repeat; the pointer stays valid only as long as
// logs_ is not changed.
const SampleLog *Sample::by_name(const std::string &name) const
{
    for (const SampleLog &log : logs_)
        if (log.name == name)
            return &log;
    return nullptr;
}

// As with by_name, the first log with the id wins, and null means that no log has it.
const SampleLog *Sample::by_file_id(int32_t file_id) const
{
    for (const SampleLog &log : logs_)
        if (log.file_id == file_id)
            return &log;
    return nullptr;
}

} // namespace demo
