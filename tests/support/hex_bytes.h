// Byte strings in tests and their hexadecimal text, for tables of expected
// encodings.
#pragma once

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Gives two lower-case digits per byte, high half first: 0xAB gives "ab".
inline std::string hex(const unsigned char *bytes, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < len; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

inline std::string hex(const Bytes &bytes)
{
    return hex(bytes.data(), bytes.size());
}

inline Bytes unhex(const std::string &text)
{
    Bytes bytes;
    // Reads pairs in turn; a last odd character is dropped, and a pair that does not start with a
    // hex digit makes std::stoi throw.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}
