#include "app/config/NEXALConfigFile.h"

#include "base/util/regular_file.h"
#include "session/entity/nexal_auth_type.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace Tarnwick {

// Applies one line (already numbered) to the properties, and notes the line
// under its key.
static void ParseLine(std::map<std::string, std::string> &properties,
                      std::map<std::string, std::vector<int>> &keyLines, std::string line, int lineNumber,
                      const std::string &fileName)
{
    const std::string::size_type hash = line.find('#');
    if (hash != std::string::npos)
        line.erase(hash);
    if (line.empty())
        return;
    line = NEXALConfigFile::strip(line);
    const std::string::size_type equals = line.find('=');
    if (equals == std::string::npos) {
        if (!line.empty())
            std::fprintf(stderr, "Error on line %d (%s) in %s\n", lineNumber, line.c_str(), fileName.c_str());
        return;
    }
    const std::string key = NEXALConfigFile::strip(line.substr(0, equals));
    if (key.empty())
        return;
    properties.emplace(key, NEXALConfigFile::strip(line.substr(equals + 1)));
    keyLines[key].push_back(lineNumber);
}

// How many bytes from the start of a file without a byte-order mark are
// looked at for UTF-16: a few lines' worth, so that a large file costs no
// more than a small one.
static constexpr size_t wideSampleSize = 512;

// The encoding of a file saved with two or four bytes a character, as the
// refusal names it; empty for a file that may be UTF-8 or ASCII. An editor
// that saves "Unicode" writes UTF-16 or UTF-32, mostly behind a byte-order
// mark; read as bytes, every character would come with NULs beside it.
static std::string WideEncodingOf(const std::string &text)
{
    // FF FE also starts a UTF-16 mark, so the longer UTF-32 one goes first.
    if (text.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
        return "UTF-32 (little-endian: it starts with the byte-order mark FF FE 00 00)";
    if (text.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return "UTF-32 (big-endian: it starts with the byte-order mark 00 00 FE FF)";
    if (text.starts_with("\xFF\xFE"))
        return "UTF-16 (little-endian: it starts with the byte-order mark FF FE)";
    if (text.starts_with("\xFE\xFF"))
        return "UTF-16 (big-endian: it starts with the byte-order mark FE FF)";

    // Without a mark: a character below U+0100 (ASCII and the accented
    // Latin letters, what a configuration file holds) is its own byte and a
    // NUL, in the encoding's order. A pair with the NUL on the other side
    // cannot be such a character in that order, so one rules the order out;
    // a pair without a NUL (another character) counts for neither. UTF-8
    // and ASCII hold no NUL at all and are never taken.
    size_t nulSecond = 0;
    size_t nulFirst = 0;
    const size_t pairs = std::min(text.size(), wideSampleSize) / 2;
    for (size_t pair = 0; pair < pairs; ++pair) {
        const bool firstNul = text[2 * pair] == '\0';
        const bool secondNul = text[2 * pair + 1] == '\0';
        if (!firstNul && secondNul)
            ++nulSecond;
        else if (firstNul && !secondNul)
            ++nulFirst;
    }
    if (nulSecond > pairs / 2 && nulFirst == 0)
        return "UTF-16 (little-endian without a byte-order mark: every other byte is NUL)";
    if (nulFirst > pairs / 2 && nulSecond == 0)
        return "UTF-16 (big-endian without a byte-order mark: every other byte is NUL)";
    return "";
}

int NEXALConfigFile::Open(const std::string &fileName, std::string *why)
{
    // Read without blocking and only when it is a regular file within the
    // size cap: a FIFO cannot stall the daemon, nor a device such as
    // /dev/zero feed it without end; a symbolic link counts as the file it
    // names.
    std::vector<unsigned char> bytes;
    if (hvfile_read_regular(fileName.c_str(), MaxFileSize, 0, bytes, why) != 0)
        return -1;
    const std::string text(bytes.begin(), bytes.end());

    // Editors that save "UTF-8 with BOM" put these three bytes first; read
    // as text they would join the first key and hide it.
    static const char byteOrderMark[] = "\xEF\xBB\xBF";
    const bool startsWithMark = text.starts_with(byteOrderMark);
    const std::string wideEncoding = WideEncodingOf(text);

    std::map<std::string, std::string> properties;
    std::map<std::string, std::vector<int>> keyLines;
    int lineNumber = 0;
    std::string::size_type start = startsWithMark ? sizeof(byteOrderMark) - 1 : 0;
    // A UTF-16 or UTF-32 file is not read as lines.
    while (wideEncoding.empty() && start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        ++lineNumber;
        // Carriage returns right before the line feed belong to the line
        // end; one anywhere else is a line end of a classic Mac file, whose
        // lines would otherwise run together into one.
        std::string::size_type contentEnd = end;
        while (contentEnd > start && text[contentEnd - 1] == '\r')
            --contentEnd;
        const std::string line = text.substr(start, contentEnd - start);
        if (line.find('\r') != std::string::npos)
            std::fprintf(stderr,
                         "Error on line %d of %s: carriage return without line feed (Mac line ends?), "
                         "line ignored\n",
                         lineNumber, fileName.c_str());
        else if (line.size() > MaxLineLength)
            std::fprintf(stderr, "Error on line %d of %s: longer than %zu bytes, line ignored\n", lineNumber,
                         fileName.c_str(), MaxLineLength);
        else
            ParseLine(properties, keyLines, line, lineNumber, fileName);
        start = end + 1;
    }

    properties_ = std::move(properties);
    keyLines_ = std::move(keyLines);
    byteOrderMark_ = startsWithMark;
    wideEncoding_ = wideEncoding;
    fileName_ = fileName;
    return 0;
}

void NEXALConfigFile::Close() {}

std::vector<std::string> NEXALConfigFile::Keys() const
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : properties_)
        keys.push_back(key);
    return keys;
}

std::vector<NEXALConfigFile::RepeatedKey> NEXALConfigFile::RepeatedKeys() const
{
    std::vector<RepeatedKey> repeated;
    for (const auto &[key, lines] : keyLines_)
        if (lines.size() > 1)
            repeated.push_back({key, lines});
    return repeated;
}

std::string NEXALConfigFile::GetProperty(const std::string &key) const
{
    const auto found = properties_.find(key);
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
        if (c != '\r' && c != '\n')
            result += c;
    }
    static const char trimmed[] = "\r\t\n \"";
    const std::string::size_type first = result.find_first_not_of(trimmed);
    if (first == std::string::npos)
        return std::string();
    const std::string::size_type last = result.find_last_not_of(trimmed);
    return result.substr(first, last - first + 1);
}

int32_t NEXALConfigFile::ConvertAuthTypeStringToConst(const std::string &text)
{
    // The names are the library's, which the demo log server takes too.
    const int type = nexal_auth_type_by_name(text);
    return type < 0 ? DefaultAuthType : type;
}

} // namespace Tarnwick
