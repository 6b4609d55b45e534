// Helpers shared by the cert layer's tests: hexadecimal text of bytes and
// back, the output of the openssl tool, the debug lines a call writes, and
// decoding or encoding a value from or to hex.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/debug/debug.h"
#include "base/util/hvBinBuf.h"
#include "cert/asn1/fwasn_type.h"
#include "support/hex_bytes.h"
#include "support/shell_command.h"

// Validity bounds the tests put in certificates and lists: the first second
// of 2030 and of 2031, in seconds since 1970 (UTC).
inline constexpr long k2030 = 1893456000, k2031 = 1924992000;

inline std::string hex(const hvBinBuf &buf)
{
    return hex(buf.Data(), buf.Len());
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

// Runs fn with a scratch file, or with a null file and standard output
// captured, and returns what it wrote.
template <class Fn> std::string file_text(Fn fn, bool to_stdout = false)
{
    if (to_stdout) {
        testing::internal::CaptureStdout();
        fn(nullptr);
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    FILE *f = tmpfile();
    fn(f);
    rewind(f);
    std::string text = read_stream(f);
    fclose(f);
    return text;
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
