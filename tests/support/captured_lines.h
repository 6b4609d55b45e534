// Collects the lines the library writes while it lives: debug lines always,
// error lines too when asked.
#pragma once

#include <string>
#include <vector>

#include "base/debug/debug.h"

class CapturedLines {
public:
    enum Kinds { DebugOnly, DebugAndErrors };

    explicit CapturedLines(Kinds kinds = DebugOnly) : errors_too_(kinds == DebugAndErrors)
    {
        saved_dodebugprt_ = dodebugprt;
        dodebugprt = 1;
        fw_set_dbgerrorfunc(collect, &lines_);
        if (errors_too_)
            fw_seterrorfunc(collect, &lines_);
    }
    ~CapturedLines()
    {
        if (errors_too_)
            fw_seterrorfunc(nullptr, nullptr);
        fw_set_dbgerrorfunc(nullptr, nullptr);
        dodebugprt = saved_dodebugprt_;
    }
    CapturedLines(const CapturedLines &) = delete;
    CapturedLines &operator=(const CapturedLines &) = delete;

    bool has(const std::string &text) const { return count(text) > 0; }
    int count(const std::string &text) const
    {
        int n = 0;
        for (const std::string &line : lines_)
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }
    const std::vector<std::string> &all() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    static int collect(const char *text, void *lines)
    {
        static_cast<std::vector<std::string> *>(lines)->push_back(text ? text : "");
        return 0;
    }

    bool errors_too_;
    std::vector<std::string> lines_;
    int saved_dodebugprt_ = 0;
};
