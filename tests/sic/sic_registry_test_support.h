// A scratch registry for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/os/os_hvdir.h"
#include "runtime/registry/hvxreg.h"
#include "sic/settings/sic_settings.h"
#include "support/temp_dir.h"

// A scratch registry for each test; the SIC settings' cached key is
// dropped before and after, so no test reads another's registry.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *dir = getenv("HVREGDIR");
        had_dir_ = dir != nullptr;
        saved_dir_ = dir ? dir : "";
        const char *temp = _get_hv_temp_dir();
        saved_temp_ = temp ? temp : "";
        reset_reg_sic_cache();
        HvxResetGlobalEntries();
        setenv("HVREGDIR", reg_dir.path().c_str(), 1);
        // The registry's lock file lives in the temporary directory.
        set_hv_temp_dir(reg_dir.path().c_str());
        ASSERT_EQ(HvxRegCreateFile(), 0);
    }
    void TearDown() override
    {
        reset_reg_sic_cache();
        HvxResetGlobalEntries();
        if (!saved_temp_.empty())
            set_hv_temp_dir(saved_temp_.c_str());
        if (had_dir_)
            setenv("HVREGDIR", saved_dir_.c_str(), 1);
        else
            unsetenv("HVREGDIR");
    }

    TempDir reg_dir;

private:
    bool had_dir_ = false;
    std::string saved_dir_;
    std::string saved_temp_;
};
