// The lines a call writes, debug, topic and error lines alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/debug/debug.h"

// Captures every line the library writes while it lives, with debugging
// and the "SIC" topic on.
class Lines {
public:
    Lines()
    {
        saved_dodebugprt_ = dodebugprt;
        saved_max_type_ = g_MsgTypeMaxThr;
        saved_max_freq_ = g_MsgFreqMaxThr;
        dodebugprt = 1;
        TdAddTopic("SIC", 1);
        fw_set_dbgerrorfunc(collect, &lines_);
        fw_seterrorfunc(collect, &lines_);
    }
    ~Lines()
    {
        fw_seterrorfunc(nullptr, nullptr);
        fw_set_dbgerrorfunc(nullptr, nullptr);
        TdRemoveTopic("SIC");
        g_MsgTypeMaxThr = saved_max_type_;
        g_MsgFreqMaxThr = saved_max_freq_;
        dodebugprt = saved_dodebugprt_;
    }
    Lines(const Lines &) = delete;
    Lines &operator=(const Lines &) = delete;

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

    std::vector<std::string> lines_;
    int saved_dodebugprt_ = 0;
    uint32_t saved_max_type_ = 0;
    uint32_t saved_max_freq_ = 0;
};
