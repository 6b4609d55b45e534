// Helpers shared by the crypto layer's tests: hexadecimal text of bytes and
// back, and the output of a reference command such as the openssl tool.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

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
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Bytes first, first + 1, ... (the counting inputs of published vectors).
inline Bytes counting(unsigned char first, size_t len)
{
    Bytes bytes(len);
    for (size_t i = 0; i < len; ++i)
        bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

// The standard output of a shell command; empty when it cannot run.
inline std::string command_output(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}
