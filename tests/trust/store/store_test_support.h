// What the record-store tests and the tests of the caches over it share.
#pragma once

#include <filesystem>
#include <set>
#include <string>

// The names of the files in a store's directory.
inline std::set<std::string> files(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}
