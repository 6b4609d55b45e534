// The text of a file, for tests that compare what the code wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// The whole content of the file at path; empty when it cannot be read.
inline std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
