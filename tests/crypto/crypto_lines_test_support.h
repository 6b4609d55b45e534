// Captures the library's debug and error lines for the length of a test.
#pragma once

#include <string>
#include <vector>

#include "base/debug/debug.h"

class DebugLines {
public:
    DebugLines()
    {
        saved_dodebugprt_ = dodebugprt;
        dodebugprt = 1;
        fw_set_dbgerrorfunc(collect, &lines_);
        fw_seterrorfunc(collect, &lines_);
    }
    ~DebugLines()
    {
        fw_seterrorfunc(nullptr, nullptr);
        fw_set_dbgerrorfunc(nullptr, nullptr);
        dodebugprt = saved_dodebugprt_;
    }
    DebugLines(const DebugLines &) = delete;
    DebugLines &operator=(const DebugLines &) = delete;

    bool has(const std::string &text) const { return count(text) > 0; }
    int count(const std::string &text) const
    {
        int n = 0;
        for (const std::string &line : lines_)
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }
    void clear() { lines_.clear(); }

private:
    static int collect(const char *text, void *lines)
    {
        static_cast<std::vector<std::string> *>(lines)->push_back(text ? text : "");
        return 0;
    }

    std::vector<std::string> lines_;
    int saved_dodebugprt_ = 0;
};
