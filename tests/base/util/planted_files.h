// What a reader of a named file must refuse at once, planted under the
// name it reads: a FIFO without a writer (an open that waits would never
// return), a directory, and a file one byte over the reader's cap. And the
// lines an administrator sees without debugging, to check that a refusal
// names the file and the reason.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "base/debug/debug.h"

enum class Planted { fifo, directory, oversized };

struct PlantedCase {
    Planted kind;
    const char *name;   // for failure messages
    const char *reason; // what the reader says of it
};

// The three cases, with the reader's reason for each (cap: the reader's).
inline std::vector<PlantedCase> planted_cases()
{
    return {
        {Planted::fifo, "a FIFO", "not a regular file"},
        {Planted::directory, "a directory", "not a regular file"},
        {Planted::oversized, "an oversized file", "larger than "},
    };
}

// Puts the case under path (which must not exist yet); false when it could
// not. An oversized file is sparse: its size costs no disk.
inline bool plant(Planted kind, const std::string &path, size_t cap)
{
    switch (kind) {
    case Planted::fifo:
        return mkfifo(path.c_str(), 0600) == 0;
    case Planted::directory:
        return mkdir(path.c_str(), 0700) == 0;
    case Planted::oversized: {
        std::ofstream(path) << "x";
        return truncate(path.c_str(), static_cast<off_t>(cap) + 1) == 0;
    }
    }
    return false;
}

// The seconds a call takes: a refusal is at once, where a reader that waits
// for a FIFO's writer never returns at all.
template <class Call> double seconds_taken(Call call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The error lines written while it lives, with library debugging off: what
// the daemon shows without -V.
class ShownLines {
public:
    ShownLines()
    {
        saved_dodebugprt_ = dodebugprt;
        dodebugprt = 0;
        fw_seterrorfunc(collect, &lines_);
    }
    ~ShownLines()
    {
        fw_seterrorfunc(nullptr, nullptr);
        dodebugprt = saved_dodebugprt_;
    }
    ShownLines(const ShownLines &) = delete;
    ShownLines &operator=(const ShownLines &) = delete;

    // Whether one line holds every one of the texts.
    bool has_all(const std::vector<std::string> &texts) const
    {
        for (const std::string &line : lines_) {
            bool all = true;
            for (const std::string &text : texts)
                all = all && line.find(text) != std::string::npos;
            if (all)
                return true;
        }
        return false;
    }
    int count(const std::string &text) const
    {
        int n = 0;
        for (const std::string &line : lines_)
            n += line.find(text) != std::string::npos;
        return n;
    }
    std::string text() const
    {
        std::string all;
        for (const std::string &line : lines_)
            all += line;
        return all;
    }

private:
    static int collect(const char *text, void *lines)
    {
        static_cast<std::vector<std::string> *>(lines)->push_back(text ? text : "");
        return 0;
    }

    std::vector<std::string> lines_;
    int saved_dodebugprt_ = 0;
};
