/*
 * Reads a key=value configuration file into a map, and maps authentication method names to the
 * library's numbers. Open reads the whole file first and replaces the stored properties only when
 * the read succeeds, so a failed Open keeps any earlier properties. GetProperty and HasProperty
 * then query that map. Each line loses everything from '#' onwards, and blank or keyless lines are
 * skipped.
 */
#include "app/NEXALConfigFile.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace Tarnwick {

// Authentication method names and the numbers the library knows them by.
static const struct {
    const char *name;
    int32_t type;
} authTypes[] = {
    {"fwn1", 6},
    {"ssl", 7},
    {"sslca", 8},
    {"asym_sslca", 9},
    {"local", 10},
    {"sslca_comp", 11},
    {"sslca_rc4", 12},
    {"sslca_rc4_comp", 13},
    {"asym_sslca_comp", 14},
    {"asym_sslca_rc4", 15},
    {"asym_sslca_rc4_comp", 16},
    {"ssl_clear_nexal", 17},
    {"sslca_clear", 18},
};

// Applies one line (already numbered) to the properties.
static void ParseLine(std::map<std::string, std::string> &properties, std::string line, int lineNumber)
{
    // A '#' anywhere starts a comment, even inside quotes, so no value can contain '#'.
    const std::string::size_type hash = line.find('#');
    if (hash != std::string::npos)
        line.erase(hash);
    if (line.empty())
        return;
    line = NEXALConfigFile::strip(line);
    const std::string::size_type equals = line.find('=');
    // Text without '=' is reported with its line number and then ignored; it does not make Open
    // fail.
    if (equals == std::string::npos) {
        if (!line.empty())
            std::fprintf(stderr, "Error on line %d (%s)\n", lineNumber, line.c_str());
        return;
    }
    const std::string key = NEXALConfigFile::strip(line.substr(0, equals));
    // A line such as "=value" has no key and is dropped without a message.
    if (key.empty())
        return;
    // emplace keeps the first value of a repeated key: "port = 1" followed later by "port = 2"
    // leaves "1".
    properties.emplace(key, NEXALConfigFile::strip(line.substr(equals + 1)));
}

int NEXALConfigFile::Open(const std::string &fileName)
{
    FILE *file = std::fopen(fileName.c_str(), "r");
    if (file == nullptr)
        return -1;
    // A directory opens for reading on Linux but holds no lines; it must not
    // pass for an empty configuration.
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return -1;
    }

    std::map<std::string, std::string> properties;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    int lineNumber = 0;
    while ((length = getline(&line, &capacity, file)) >= 0) {
        ++lineNumber;
        // The length from getline includes the trailing newline, which strip removes later.
        ParseLine(properties, std::string(line, static_cast<size_t>(length)), lineNumber);
    }
    std::free(line);
    // An error partway through the read fails Open rather than keep a partial set of properties.
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed)
        return -1;

    properties_ = std::move(properties);
    fileName_ = fileName;
    return 0;
}

// Nothing to release here: the file was already closed in Open, and the properties stay readable.
void NEXALConfigFile::Close()
{
}

std::string NEXALConfigFile::GetProperty(const std::string &key) const
{
    const auto found = properties_.find(key);
    // A missing key reads as empty, the same as a key set to nothing; HasProperty tells the two
    // apart.
    return found != properties_.end() ? found->second : std::string();
}

bool NEXALConfigFile::HasProperty(const std::string &key) const
{
    return properties_.count(key) != 0;
}

std::string NEXALConfigFile::strip(const std::string &text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // Carriage returns and newlines are removed anywhere in the text, not only at its ends.
        if (c != '\r' && c != '\n')
            result += c;
    }
    // Then tabs, spaces and double quotes are trimmed from both ends only: '  "a b" ' becomes 'a
    // b', while 'x"y' keeps its inner quote.
    static const char trimmed[] = "\r\t\n \"";
    const std::string::size_type first = result.find_first_not_of(trimmed);
    if (first == std::string::npos)
        return std::string();
    const std::string::size_type last = result.find_last_not_of(trimmed);
    return result.substr(first, last - first + 1);
}

int32_t NEXALConfigFile::ConvertAuthTypeStringToConst(const std::string &text)
{
    for (const auto &entry : authTypes) {
        if (text == entry.name)
            return entry.type;
    }
    // Matching is exact and case-sensitive; an unknown or empty name gives DefaultAuthType.
    return DefaultAuthType;
}

} // namespace Tarnwick
