// Whole files as text, for tests that set up a file or check what the code
// under test wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// The text of a file, byte for byte; empty when it cannot be read.
inline std::string read_text_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file's content with text.
inline void write_text_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}
