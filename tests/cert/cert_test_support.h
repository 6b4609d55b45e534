// Helpers shared by the cert layer's tests: hexadecimal text of bytes and
// back, the output of the openssl tool, the debug lines a call writes, and
// decoding or encoding a value from or to hex.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "base/util/hvBinBuf.h"
#include "cert/asn1/fwasn_type.h"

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

inline std::string hex(const hvBinBuf &buf)
{
    return hex(buf.Data(), buf.Len());
}

inline Bytes unhex(const std::string &text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The standard output of a shell command and its exit status.
struct CommandResult {
    std::string out;
    int status = -1;
};

inline CommandResult run(const std::string &command)
{
    CommandResult r;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        r.out.append(buf, n);
    r.status = pclose(pipe);
    return r;
}

// Runs fn with library debugging on and returns the debug lines it wrote.
template <class Fn> std::string debug_lines(Fn fn)
{
    int saved = dodebugprt;
    dodebugprt = 1;
    testing::internal::CaptureStderr();
    fn();
    std::string lines = testing::internal::GetCapturedStderr();
    dodebugprt = saved;
    return lines;
}

// Decodes the hex encoding into value; the BDec result, with consumed
// checked against the whole input on success.
inline int decode_hex(fwAsnType &value, const std::string &text)
{
    Bytes der = unhex(text);
    fwAsnReadBuf in(der.data(), der.size());
    int consumed = 0;
    int rc = value.BDec(in, consumed);
    if (rc == 0) {
        EXPECT_EQ(consumed, static_cast<int>(der.size())) << text;
    }
    return rc;
}

// The DER of value as hex; "error" when it cannot be encoded.
inline std::string encode_hex(const fwAsnType &value)
{
    hvBinBuf out;
    return value.BEnc(out) < 0 ? "error" : hex(out);
}
