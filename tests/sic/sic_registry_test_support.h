// A scratch registry for each test.
#pragma once

#include <gtest/gtest.h>

#include "sic/settings/sic_settings.h"
#include "support/scratch_registry.h"

// A scratch registry for each test; the SIC settings' cached key is
// dropped before and after, so no test reads another's registry.
class SicRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_reg_sic_cache();
        ASSERT_EQ(registry_.start(), 0);
    }
    void TearDown() override
    {
        reset_reg_sic_cache();
        registry_.stop();
    }

private:
    ScratchRegistry registry_;
};
