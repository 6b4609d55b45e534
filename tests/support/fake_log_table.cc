// Reading a fake log server's table from its text form.
#include <arpa/inet.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "support/fake_log_table.h"

namespace fakelea {

namespace {

// A line being read, word by word.
class Line {
public:
    explicit Line(const std::string &text) : text_(text) {}

    // Skips leading blanks, then takes the text up to the next space or tab (or the end of the
    // line); it leaves the position on the blank after the word, and it returns false only when
    // nothing but blanks is left.
    bool word(std::string *out)
    {
        skip_blanks();
        if (at_ >= text_.size())
            return false;
        size_t end = text_.find_first_of(" \t", at_);
        if (end == std::string::npos)
            end = text_.size();
        *out = text_.substr(at_, end - at_);
        at_ = end;
        return true;
    }
    // Base 0 lets stoll read decimal, "0x" hex and leading-zero octal; the whole word must be
    // used, so "12ab" fails (though 12 is already written to out), and an out-of-range or
    // non-numeric word throws and gives false.
    bool integer(int64_t *out)
    {
        std::string w;
        if (!word(&w))
            return false;
        try {
            size_t used = 0;
            *out = std::stoll(w, &used, 0);
            return used == w.size();
        } catch (const std::exception &) {
            return false;
        }
    }
    // The rest of the line after one blank.
    std::string rest()
    {
        // Exactly one blank is dropped, so further blanks stay in the text: for "entry 3  ab",
        // rest() after the value returns " ab".
        if (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t'))
            ++at_;
        return at_ < text_.size() ? text_.substr(at_) : std::string();
    }

private:
    void skip_blanks()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t'))
            ++at_;
    }

    std::string text_;
    size_t at_ = 0;
};

bool is_text_type(int32_t type)
{
    // The same set of types that value_of reads as text; a fill line is accepted only for these.
    return type == 14 || (type >= 18 && type <= 23);
}

bool address(const std::string &text, int64_t *out)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    *out = ntohl(a.s_addr);
    return true;
}

// A value in the form its type is written in the table.
bool value_of(Line &line, int32_t type, Field *field)
{
    // Types 10 and 11 (ports) go through integer() with no range check, and any type not listed
    // reads nothing and still succeeds, leaving the field's defaults.
    switch (type) {
    case 1 ... 7:
    case 9:
    case 10 ... 13:
    case 15 ... 17:
        return line.integer(&field->number);
    case 8: {
        std::string w;
        return line.word(&w) && address(w, &field->number);
    }
    case 14:
    case 18 ... 23:
        field->text = line.rest();
        return true;
    case 24: {
        std::string w;
        auto &u = field->uuid;
        return line.word(&w) && std::sscanf(w.c_str(), "<%x,%x,%x,%x>", &u[0], &u[1], &u[2], &u[3]) == 4;
    }
    case 25: {
        std::string w;
        return line.word(&w) && inet_pton(AF_INET6, w.c_str(), field->ip6.data()) == 1;
    }
    default:
        return true;
    }
}

// A "-" succeeds and leaves out untouched, so the entry keeps its default value of 0; the caller
// then takes the entry text from what follows.
bool entry_value(Line &line, int32_t type, int64_t *out)
{
    std::string w;
    if (!line.word(&w))
        return false;
    if (w == "-")
        return true;
    if (type == 8)
        return address(w, out);
    try {
        size_t used = 0;
        *out = std::stoll(w, &used, 0);
        return used == w.size();
    } catch (const std::exception &) {
        return false;
    }
}

// Reads one line into the table; an error text, or empty.
std::string read_line(const std::string &text, Table *table)
{
    Line line(text);
    std::string keyword;
    // A blank line, or a first word that starts with '#', adds nothing and is not an error.
    if (!line.word(&keyword) || keyword[0] == '#')
        return "";
    if (keyword == "log") {
        Log log;
        int64_t id = 0;
        if (!line.word(&log.name) || !line.integer(&id))
            return "log needs a name and a file id";
        log.file_id = static_cast<int32_t>(id);
        table->logs.push_back(log);
        return "";
    }
    // Every keyword but log adds to the most recent log, so a log line must come first.
    if (table->logs.empty())
        return "a log line must come first";
    Log &log = table->logs.back();
    // The index the next record will get, which is the count of records so far: after two record
    // lines, a switch or drop line gets 2.
    auto stream_index = [&log] { return static_cast<int64_t>(log.records.size()); };
    if (keyword == "dict") {
        int64_t id = 0, type = 0, hash = 0;
        if (!line.integer(&id) || !line.integer(&type) || !line.integer(&hash))
            return "dict needs an id, a type and a hash flag";
        // The dictionary starts with no entries; the entry lines that follow fill it.
        log.dicts.push_back(
            {static_cast<int32_t>(id), static_cast<int32_t>(type), static_cast<int32_t>(hash), {}});
        return "";
    }
    if (keyword == "entry") {
        if (log.dicts.empty())
            return "entry outside a dictionary";
        DictEntry entry;
        // The entry value is read by the type of the last dict line, so the same text can parse
        // differently under different dictionaries.
        if (!entry_value(line, log.dicts.back().type, &entry.value))
            return "bad entry value";
        entry.text = line.rest();
        log.dicts.back().entries.push_back(entry);
        return "";
    }
    if (keyword == "record") {
        log.records.emplace_back();
        return "";
    }
    if (keyword == "field" || keyword == "fill") {
        if (log.records.empty())
            return "field outside a record";
        Field field;
        int64_t attr = 0, type = 0, dict = 0;
        if (!line.integer(&attr) || !line.integer(&type) || !line.integer(&dict))
            return "field needs an attribute, a type and a dictionary";
        field.attr = static_cast<int32_t>(attr);
        field.type = static_cast<int32_t>(type);
        field.dict = static_cast<int32_t>(dict);
        // For example "fill 3 14 -1 5 x" gives a field whose text is "xxxxx"; a negative count or
        // a word longer than one character is rejected.
        if (keyword == "fill") {
            int64_t count = 0;
            std::string c;
            if (!is_text_type(field.type) || !line.integer(&count) || count < 0 || !line.word(&c) ||
                c.size() != 1)
                return "fill needs a text type, a count and one character";
            field.text.assign(static_cast<size_t>(count), c[0]);
        } else if (!value_of(line, field.type, &field)) {
            return "bad field value";
        }
        log.records.back().fields.push_back(field);
        return "";
    }
    if (keyword == "mark-end") {
        log.end_index = stream_index();
        return "";
    }
    if (keyword == "switch") {
        Switch sw;
        int64_t id = 0;
        if (!line.word(&sw.name) || !line.integer(&id))
            return "switch needs a name and a file id";
        sw.at = stream_index();
        sw.file_id = static_cast<int32_t>(id);
        log.switches.push_back(sw);
        return "";
    }
    if (keyword == "drop") {
        log.drop_at = stream_index();
        return "";
    }
    if (keyword == "repeat") {
        // The count is read straight into the log, so a failing line can leave a value there; the
        // error ends the parse anyway.
        if (!line.integer(&log.repeat) || log.repeat < 1)
            return "repeat needs a count of at least 1";
        return "";
    }
    if (keyword == "end") {
        std::string how;
        // Parses as (word read and it is "drop") ? drop : end, so a bare "end", or any other word
        // after it, gives Close::end.
        log.close = line.word(&how) && how == "drop" ? Close::drop : Close::end;
        return "";
    }
    return "unknown keyword " + keyword;
}

} // namespace

bool parse_table(std::istream &in, Table *table, std::string *error)
{
    std::string text;
    // Lines are numbered from 1 for the error text; the first bad line stops the parse, and the
    // table keeps what the earlier lines added.
    for (int number = 1; std::getline(in, text); ++number) {
        std::string what = read_line(text, table);
        if (!what.empty()) {
            *error = "line " + std::to_string(number) + ": " + what;
            return false;
        }
    }
    return true;
}

Table table_from_text(const std::string &text)
{
    std::istringstream in(text);
    Table table;
    std::string error;
    // The exception carries the same "line N: ..." text that parse_table writes to error.
    if (!parse_table(in, &table, &error))
        throw std::invalid_argument(error);
    return table;
}

} // namespace fakelea
