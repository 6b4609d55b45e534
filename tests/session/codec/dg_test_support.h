// Helpers of the datagram codec tests: body and header bytes as vectors, a
// datagram over a given body, and a fixture that resets the error code and
// collects the library's debug lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "session/codec/dg.h"
#include "session/env/nexal_errno.h"

using Bytes = std::vector<uint8_t>;

inline Bytes body_of(const _NexalDatagram &dg)
{
    return Bytes(dg.body, dg.body + dg.length);
}

inline Bytes header_of(const _NexalDatagram &dg)
{
    return Bytes(dg.header, dg.header + DG_HEADER_LEN);
}

// A datagram that reads the given bytes as its body.
inline _NexalDatagram reading(Bytes &body)
{
    _NexalDatagram dg{};
    dg_create(&dg, nullptr, 0x400, body.data(), static_cast<int>(body.size()));
    return dg;
}

class DgTest : public ::testing::Test {
protected:
    void SetUp() override { nexal_errno = 0; }

    void TearDown() override
    {
        nexal_errno = 0;
        if (collecting_) {
            fw_set_dbgerrorfunc(nullptr, nullptr);
            dodebugprt = saved_debug_;
        }
    }

    // Opens the debug gate and keeps every line written from now on.
    void collect_lines()
    {
        collecting_ = true;
        saved_debug_ = dodebugprt;
        dodebugprt = 1;
        fw_set_dbgerrorfunc(
            [](const char *text, void *arg) {
                static_cast<std::vector<std::string> *>(arg)->push_back(text);
                return 0;
            },
            &lines_);
    }

    bool wrote(const std::string &line) const
    {
        for (const auto &l : lines_)
            if (l.find(line) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> lines_;

private:
    bool collecting_ = false;
    int saved_debug_ = 0;
};
