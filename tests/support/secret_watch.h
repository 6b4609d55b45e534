// Records, while it lives, every storage an hvSecret gives up: its address,
// its size and whether it was all zeros when it went. A test runs a user of
// secrets under it and checks that the secret's storage went, wiped.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "base/util/internal/secret_watch.h"

class SecretWatch {
public:
    struct Released {
        const void *at;
        size_t size;
        bool wiped;
    };

    SecretWatch()
    {
        released().clear();
        hv__set_secret_watch(record);
    }
    ~SecretWatch() { hv__set_secret_watch(nullptr); }
    SecretWatch(const SecretWatch &) = delete;
    SecretWatch &operator=(const SecretWatch &) = delete;

    // How many storages of n bytes went, and how many of them unwiped.
    size_t count(size_t n) const { return tally(n, false); }
    size_t unwiped(size_t n) const { return tally(n, true); }
    // Whether the storage of n bytes at the address at went, wiped: for
    // storage a user lent to code that writes into it by address.
    bool went_wiped(const void *at, size_t n) const
    {
        std::lock_guard<std::mutex> hold(lock());
        for (const Released &r : released())
            if (r.at == at && r.size == n && r.wiped)
                return true;
        return false;
    }

private:
    static std::mutex &lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<Released> &released()
    {
        static std::vector<Released> r;
        return r;
    }
    static void record(const unsigned char *bytes, size_t n)
    {
        bool zero = true;
        for (size_t i = 0; i < n; i++)
            zero = zero && bytes[i] == 0;
        std::lock_guard<std::mutex> hold(lock());
        released().push_back({bytes, n, zero});
    }
    size_t tally(size_t n, bool only_unwiped) const
    {
        std::lock_guard<std::mutex> hold(lock());
        size_t found = 0;
        for (const Released &r : released())
            found += r.size == n && (!only_unwiped || !r.wiped);
        return found;
    }
};
