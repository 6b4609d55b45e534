// Collects the lines the library writes while it lives: debug lines always,
// error lines too when asked; and, apart, the warnings for the
// administrator as an application's sink gets them.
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
        fw_set_adminfunc(collect, &admin_lines_);
    }
    ~CapturedLines()
    {
        fw_set_adminfunc(nullptr, nullptr);
        if (errors_too_)
            fw_seterrorfunc(nullptr, nullptr);
        fw_set_dbgerrorfunc(nullptr, nullptr);
        dodebugprt = saved_dodebugprt_;
    }
    CapturedLines(const CapturedLines &) = delete;
    CapturedLines &operator=(const CapturedLines &) = delete;

    bool has(const std::string &text) const { return count(text) > 0; }
    int count(const std::string &text) const { return count_in(lines_, text); }
    // The administrator's warnings that hold text.
    int admin_count(const std::string &text) const { return count_in(admin_lines_, text); }
    const std::vector<std::string> &all() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    static int count_in(const std::vector<std::string> &lines, const std::string &text)
    {
        int n = 0;
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }
    static int collect(const char *text, void *lines)
    {
        static_cast<std::vector<std::string> *>(lines)->push_back(text ? text : "");
        return 0;
    }

    bool errors_too_;
    std::vector<std::string> lines_;
    std::vector<std::string> admin_lines_;
    int saved_dodebugprt_ = 0;
};
