// Shared set-up of the session layer's tests: every test runs with a fresh
// library directory (NEXALDIR), with the debug lines of the library captured,
// and with the process-wide settings the library changes put back after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "crypto/rand/internal/rand_test_seam.h"
#include "session/env/nexal_errno.h"
#include "support/temp_dir.h"

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_opt_ = TdDbgOpt;
        saved_dodebugprt_ = dodebugprt;
        unsetenv("NEXAL_DEBUG_LEVEL");
        setenv("NEXALDIR", dir.path().c_str(), 1);
        hvprng__forget_state_file();
        nexal_errno = 0;
        lines_.clear();
        dodebugprt = 1;
        capture_lines();
    }
    void TearDown() override
    {
        fw_seterrorfunc(nullptr, nullptr);
        fw_set_dbgerrorfunc(nullptr, nullptr);
        TdRemoveAllTopics();
        TdDbgOpt = saved_opt_;
        dodebugprt = saved_dodebugprt_;
        unsetenv("NEXALDIR");
        hvprng__forget_state_file();
        nexal_errno = 0;
    }

    // Whether a captured debug line contains text.
    bool logged(const std::string &text) const
    {
        for (const std::string &line : lines_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    const std::vector<std::string> &lines() const { return lines_; }
    void clear_lines() { lines_.clear(); }
    // Debug lines go to the captured list (again).
    void capture_lines() { fw_set_dbgerrorfunc(collect, &lines_); }

    TempDir dir;

private:
    static int collect(const char *text, void *lines)
    {
        static_cast<std::vector<std::string> *>(lines)->push_back(text ? text : "");
        return 0;
    }

    std::vector<std::string> lines_;
    uint32_t saved_opt_ = 0;
    int saved_dodebugprt_ = 0;
};
