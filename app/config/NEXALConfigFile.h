#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tarnwick {

// Reader of the daemon's key=value configuration file: '#' starts a comment,
// blanks, tabs, line ends and double quotes around keys and values are
// stripped, and the first occurrence of a key wins. A UTF-8 byte-order mark
// that starts the file is skipped; a file saved as UTF-16 (with a byte-order
// mark or without) or as UTF-32 (with one) is not read.
class NEXALConfigFile {
public:
    // A key given on more than one line: its lines in file order, the first
    // the one whose value is read.
    struct RepeatedKey {
        std::string key;
        std::vector<int> lines;
    };

    // The authentication type of an empty or unknown method name.
    static constexpr int32_t DefaultAuthType = 5;

    // The largest file read, and the longest line (without its line end).
    static constexpr size_t MaxFileSize = 1024 * 1024;
    static constexpr size_t MaxLineLength = 4096;

    // Reads the file; 0, or -1 with the reason in why (errno's text, "not a
    // regular file", "larger than N bytes") when it is not a regular file (a
    // symbolic link to one counts as one), cannot be read or is larger than
    // MaxFileSize.
    // Lines without '=', lines longer than MaxLineLength and lines holding a
    // carriage return that does not end them are reported on standard error
    // and skipped.
    int Open(const std::string &fileName, std::string *why = nullptr);
    void Close();

    // The value of the key, or an empty string when it is absent.
    std::string GetProperty(const std::string &key) const;
    bool HasProperty(const std::string &key) const;
    // Every key read, in key order.
    std::vector<std::string> Keys() const;
    // Every key read from more than one line, in key order.
    std::vector<RepeatedKey> RepeatedKeys() const;
    // Whether the file began with a UTF-8 byte-order mark, which an editor
    // may write unasked and which would otherwise be read as part of the
    // first key.
    bool StartsWithByteOrderMark() const { return byteOrderMark_; }
    // The encoding of a file saved as UTF-16 or UTF-32, with how it shows:
    // the byte-order mark at the start ("UTF-16 (little-endian: it starts
    // with the byte-order mark FF FE)", "UTF-32 (big-endian: it starts with
    // the byte-order mark 00 00 FE FF)") or, for UTF-16 without one, a NUL
    // in every other byte of the first few hundred ("UTF-16 (little-endian
    // without a byte-order mark: every other byte is NUL)"); empty for any
    // other file. Such a file has NULs beside its characters and is not
    // read as lines at all.
    const std::string &WideEncoding() const { return wideEncoding_; }

    // Removes every carriage return and line feed, then the characters
    // "\r\t\n \"" at both ends.
    static std::string strip(const std::string &text);

    // The authentication type number of a method name; 5 for any other text.
    static int32_t ConvertAuthTypeStringToConst(const std::string &text);

private:
    std::map<std::string, std::string> properties_;
    // The lines each key was given on, in file order.
    std::map<std::string, std::vector<int>> keyLines_;
    bool byteOrderMark_ = false;
    std::string wideEncoding_;
    std::string fileName_;
};

} // namespace Tarnwick
