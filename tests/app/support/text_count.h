// Counting a line in what a program printed.
#pragma once

#include <string>

// How often the text holds the line (occurrences that do not overlap).
inline int Count(const std::string &text, const std::string &line)
{
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        ++count;
    return count;
}
