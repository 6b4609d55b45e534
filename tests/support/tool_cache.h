// What the openssl tool made for a test, kept for the other processes of
// the same test run. ctest runs every case in a process of its own, so a
// fixture that a process makes once (a PKI of dozens of certificates, two
// or three tool runs each, a tenth of a second a run) was made again for
// every case that uses it. When NEXAL_TEST_TOOL_CACHE names a directory
// (ctest sets it, and its case tool_cache_reset empties the directory
// before any case runs, so each run makes everything afresh and what is
// made for a day stays valid), the first process that makes an output
// stores it there and the others read it. A binary run by hand, without
// the variable, makes everything itself.
//
// An output is found by what the tool read: the command's words and the
// bytes of its input files (never their paths, which differ between
// processes), and by how many times this process asked for the same
// before, so that a process that makes two certificates of the same inputs
// (random serials, EC signatures) still gets two different ones.
// Processes that miss the same output at once wait for the first to make
// it (a lock per output) instead of each making it again.
#pragma once

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

#include "support/tool_files.h"

// The words of a tool run as one key: each word with its length before
// it, so that no two lists of words give the same key.
inline std::string tool_cache_key(std::initializer_list<std::string> words)
{
    std::string key;
    for (const std::string &word : words)
        key += std::to_string(word.size()) + ":" + word + "\n";
    return key;
}

// The word of an input file in a key: its bytes.
inline std::string tool_cache_file(const std::string &path)
{
    return read_text_file(path);
}

// The bytes made for the key: from the cache when a process of this run
// made them already, else from make, stored for the others unless empty (a
// failed run, which each process then tries, and reports, itself).
inline Bytes tool_cached(const std::string &key, const std::function<Bytes()> &make)
{
    const char *dir = getenv("NEXAL_TEST_TOOL_CACHE");
    if (!dir || !*dir)
        return make();

    static std::mutex mutex;
    static std::map<std::string, int> asked;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    int occurrence;
    {
        std::lock_guard<std::mutex> hold(mutex);
        occurrence = asked[key]++;
    }
    if (!EVP_Digest(key.data(), key.size(), digest, &digest_len, EVP_sha256(), nullptr))
        return make();
    const std::string path =
        std::string(dir) + "/" + hex(digest, digest_len) + "-" + std::to_string(occurrence) + ".out";

    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const int lock = open((path + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock >= 0)
        flock(lock, LOCK_EX);
    Bytes out = read_file(path);
    if (out.empty()) {
        out = make();
        if (!out.empty()) {
            // Written under another name and renamed, so that a reader
            // without the lock never sees half a file.
            const std::string part = path + "." + std::to_string(getpid());
            write_text_file(part, std::string(out.begin(), out.end()));
            std::rename(part.c_str(), path.c_str());
        }
    }
    if (lock >= 0)
        close(lock);
    return out;
}
