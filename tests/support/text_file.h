// Whole files as text, for tests that set up a file or check what the code
// under test wrote: the one reader of the tests, for named files and for
// streams already open (a pipe, a temporary file).
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

// What an open stream holds from where it stands to its end.
inline std::string read_stream(FILE *f)
{
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

// The text of a file, byte for byte; empty when it cannot be read.
inline std::string read_text_file(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "";
    std::string text = read_stream(f);
    fclose(f);
    return text;
}

// Replaces the file's content with text.
inline void write_text_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}
