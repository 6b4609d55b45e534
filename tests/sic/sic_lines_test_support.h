// The lines a call writes, debug, topic and error lines alike.
#pragma once

#include <cstdint>

#include "support/captured_lines.h"

// Captures every line the library writes while it lives, with debugging
// and the "SIC" topic on.
class Lines : public CapturedLines {
public:
    Lines() : CapturedLines(DebugAndErrors)
    {
        saved_max_type_ = g_MsgTypeMaxThr;
        saved_max_freq_ = g_MsgFreqMaxThr;
        TdAddTopic("SIC", 1);
    }
    ~Lines()
    {
        TdRemoveTopic("SIC");
        g_MsgTypeMaxThr = saved_max_type_;
        g_MsgFreqMaxThr = saved_max_freq_;
    }

private:
    uint32_t saved_max_type_ = 0;
    uint32_t saved_max_freq_ = 0;
};
