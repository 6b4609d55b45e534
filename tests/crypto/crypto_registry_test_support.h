// A fresh registry for each test, with the FIPS setting read anew and the
// machine restart replaced by a counter: tests run as root, and a restart
// must never really happen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "crypto/fips/internal/fips_internal.h"
#include "support/scratch_registry.h"

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(registry_.start(), 0);
        fips__forget();
        restarts = 0;
        saved_restart_ = fips__set_restart(count_restart);
    }
    void TearDown() override
    {
        fips__set_restart(saved_restart_);
        fips__forget();
        registry_.stop();
    }

    static int set_value(const char *path, const char *name, int type, const void *data, int length)
    {
        return ScratchRegistry::set_value(path, name, type, data, length);
    }
    static int set_fips(uint32_t value)
    {
        return set_value("SOFTWARE\\Halvorn\\SIC", "FIPS_140", HVXREG_DWORD, &value, sizeof value);
    }

    static inline int restarts = 0;

private:
    static void count_restart() { ++restarts; }

    ScratchRegistry registry_;
    fips__restart_fn saved_restart_ = nullptr;
};
