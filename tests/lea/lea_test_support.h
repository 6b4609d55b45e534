// Shared set-up of the record and filter model's tests: the error code is
// reset around each test, the debug gate is open and its lines are kept,
// and the settings a test changes are put back after it.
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

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The d item of an integer and the s item of a text.
inline Bytes d_item(int32_t v)
{
    auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
            static_cast<uint8_t>(u)};
}

inline Bytes s_item(const std::string &text)
{
    Bytes item = d_item(static_cast<int32_t>(text.size() + 1));
    for (char c : text)
        item.push_back(static_cast<uint8_t>(c));
    item.push_back(0);
    return item;
}

// A datagram that reads the given bytes as its body.
inline _NexalDatagram reading(Bytes &body)
{
    _NexalDatagram dg{};
    dg_create(&dg, nullptr, 0x40f, body.data(), static_cast<int>(body.size()));
    return dg;
}

class LeaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_dodebugprt_ = dodebugprt;
        dodebugprt = 1;
        nexal_errno = 0;
        fw_set_dbgerrorfunc(collect, &lines_);
    }

    void TearDown() override
    {
        fw_set_dbgerrorfunc(nullptr, nullptr);
        dodebugprt = saved_dodebugprt_;
        nexal_errno = 0;
    }

    // Whether a kept debug line contains text.
    bool logged(const std::string &text) const
    {
        for (const std::string &line : lines_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> lines_;

private:
    static int collect(const char *text, void *lines)
    {
        static_cast<std::vector<std::string> *>(lines)->push_back(text);
        return 0;
    }

    int saved_dodebugprt_ = 0;
};

// A growable datagram for a test to write into, released with the test.
class WrittenDg {
public:
    WrittenDg() { dg_init_with_realloc(&dg, nullptr, 0x40f, 64, 64); }
    ~WrittenDg() { dg_destroy(&dg); }
    WrittenDg(const WrittenDg &) = delete;
    WrittenDg &operator=(const WrittenDg &) = delete;

    _NexalDatagram *operator->() { return &dg; }
    _NexalDatagram *get() { return &dg; }
    Bytes body() const { return body_of(dg); }

    _NexalDatagram dg{};
};
