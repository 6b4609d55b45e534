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
// it (a lock per output) instead of each making it again. tool_cached
// keeps what a caller makes of the words it names; tool_run_cached keeps a
// tool command on the files of test directories, what it printed and the
// files it wrote.
#pragma once

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/hex_bytes.h"
#include "support/shell_command.h"
#include "support/text_file.h"

// The words of a tool run as one key: each word with its length before
// it, so that no two lists of words give the same key.
inline std::string tool_cache_key(std::initializer_list<std::string> words)
{
    std::string key;
    for (const std::string &word : words)
        key += std::to_string(word.size()) + ":" + word + "\n";
    return key;
}

// The words of tool_cache_key back; none when the text is not such a list.
inline std::vector<std::string> tool_cache_words(const std::string &text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t colon = text.find(':', at);
        if (colon == std::string::npos || colon == at || colon - at > 12)
            return {};
        const size_t len = std::stoul(text.substr(at, colon - at));
        if (len > text.size() - colon - 1 || text.size() - colon - 1 - len < 1 ||
            text[colon + 1 + len] != '\n')
            return {};
        words.push_back(text.substr(colon + 1, len));
        at = colon + 2 + len;
    }
    return words;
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
    const std::string stored = read_text_file(path);
    Bytes out(stored.begin(), stored.end());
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

// The regular files under a test directory, by their names below it, each
// with its mode and bytes.
inline std::map<std::string, std::pair<std::string, std::string>> tool_cache_tree(const std::string &root)
{
    std::map<std::string, std::pair<std::string, std::string>> files;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
         it.increment(ec)) {
        struct stat st;
        if (stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files[it->path().string().substr(root.size())] = {std::to_string(st.st_mode & 07777),
                                                              read_text_file(it->path().string())};
    }
    return files;
}

// A tool command that reads and writes files of the test directories it
// names (support/temp_dir.h) and only reads the other files it names (the
// build's keys), run once in a test run: the other processes get its
// output and status, and the files it wrote or removed are written or
// removed in their own directories, with their modes. The key is the
// command with each directory's name in place of its path, every file of
// those directories, and the bytes of the other files the command names. A
// command that fails is not kept. Stateful tools (a CA's database and
// serial file in its directory) replay so too: the state is among the
// files.
inline CommandResult tool_run_cached(const std::string &command)
{
    const char *dir = getenv("NEXAL_TEST_TOOL_CACHE");
    if (!dir || !*dir)
        return run(command);

    // Made as TempDir makes its paths, so that a TMPDIR with a slash at
    // its end still finds them.
    const std::string prefix = (std::filesystem::temp_directory_path() / "nexal_test_").string();
    std::vector<std::string> roots;
    for (size_t at = command.find(prefix); at != std::string::npos; at = command.find(prefix, at + 1)) {
        const std::string root = command.substr(at, prefix.size() + 6);
        if (std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.push_back(root);
    }
    // The directories' paths differ between processes: the key and what is
    // kept name them by their order in the command, in file bytes too (a
    // CA's configuration names its directory).
    const auto swap = [&](std::string text, bool to_names) {
        for (size_t i = 0; i < roots.size(); ++i) {
            const std::string name = "<nexal_test_dir" + std::to_string(i) + ">";
            const std::string &from = to_names ? roots[i] : name, &to = to_names ? name : roots[i];
            for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
                text.replace(at, from.size(), to);
        }
        return text;
    };
    std::string key = tool_cache_key({"run", swap(command, true)});
    for (size_t i = 0; i < roots.size(); ++i)
        for (const auto &[name, file] : tool_cache_tree(roots[i]))
            key += tool_cache_key({std::to_string(i), name, file.first, swap(file.second, true)});
    // The other files the command names, by their bytes.
    for (size_t at = 0; (at = command.find('/', at)) != std::string::npos;) {
        const size_t end = command.find_first_of(" '\"", at);
        const std::string path = command.substr(at, end == std::string::npos ? end : end - at);
        at += path.size() + 1;
        std::error_code ec;
        if (path.rfind(prefix, 0) != 0 && std::filesystem::is_regular_file(path, ec))
            key += tool_cache_key({path, read_text_file(path)});
    }

    CommandResult here;
    bool ran = false;
    const Bytes kept = tool_cached(key, [&] {
        std::vector<std::map<std::string, std::pair<std::string, std::string>>> before;
        for (const std::string &root : roots)
            before.push_back(tool_cache_tree(root));
        here = run(command);
        ran = true;
        if (here.status != 0)
            return Bytes();
        std::string packed = tool_cache_key({std::to_string(here.status), swap(here.out, true)});
        for (size_t i = 0; i < roots.size(); ++i) {
            const auto after = tool_cache_tree(roots[i]);
            for (const auto &[name, file] : after) {
                const auto old = before[i].find(name);
                if (old == before[i].end() || old->second != file)
                    packed += tool_cache_key({std::to_string(i), name, file.first, swap(file.second, true)});
            }
            for (const auto &[name, file] : before[i])
                if (!after.count(name))
                    packed += tool_cache_key({std::to_string(i), name, "gone", ""});
        }
        return Bytes(packed.begin(), packed.end());
    });
    if (ran)
        return here;
    const std::vector<std::string> words = tool_cache_words(std::string(kept.begin(), kept.end()));
    if (words.size() < 2 || (words.size() - 2) % 4 != 0)
        return run(command);
    for (size_t w = 2; w < words.size(); w += 4) {
        const std::string path = roots.at(std::stoul(words[w])) + words[w + 1];
        if (words[w + 2] == "gone") {
            std::filesystem::remove(path);
            continue;
        }
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        write_text_file(path, swap(words[w + 3], false));
        chmod(path.c_str(), static_cast<mode_t>(std::stoul(words[w + 2])));
    }
    CommandResult replayed;
    replayed.status = std::stoi(words[0]);
    replayed.out = swap(words[1], false);
    return replayed;
}
