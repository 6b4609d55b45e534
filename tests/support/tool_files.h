// What the tests of several layers share around the openssl tool: its
// standard output as bytes, and files of bytes for it to read and that it
// wrote.
#pragma once

#include <string>

#include "support/hex_bytes.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "support/tool_cache.h"

// The standard output of an openssl command, as bytes; its errors are
// dropped, so a failed command gives what it wrote before failing. Replayed
// from the test run's cache where another process ran it on the same files
// (support/tool_cache.h).
inline Bytes tool_bytes(const std::string &arguments)
{
    std::string out = tool_run_cached("openssl " + arguments + " 2>/dev/null").out;
    return Bytes(out.begin(), out.end());
}

// The bytes of a file; empty when it cannot be read.
inline Bytes read_file(const std::string &path)
{
    const std::string text = read_text_file(path);
    return Bytes(text.begin(), text.end());
}

// Writes bytes to the named file of dir; its path.
inline std::string write_file(const TempDir &dir, const std::string &name, const Bytes &bytes)
{
    return dir.write(name, std::string(bytes.begin(), bytes.end()));
}
