// A fresh registry for each test, with the FIPS setting read anew and the
// machine restart replaced by a counter: tests run as root, and a restart
// must never really happen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "crypto/fips/internal/fips_internal.h"
#include "runtime/os/os_hvdir.h"
#include "runtime/registry/hvxreg.h"
#include "support/temp_dir.h"

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *dir = getenv("HVREGDIR");
        had_dir_ = dir != nullptr;
        saved_dir_ = dir ? dir : "";
        const char *temp = _get_hv_temp_dir();
        saved_temp_ = temp ? temp : "";
        HvxResetGlobalEntries();
        setenv("HVREGDIR", reg_dir.path().c_str(), 1);
        // The registry's lock file lives in the temporary directory.
        set_hv_temp_dir(reg_dir.path().c_str());
        ASSERT_EQ(HvxRegCreateFile(), 0);
        fips__forget();
        restarts = 0;
        saved_restart_ = fips__set_restart(count_restart);
    }
    void TearDown() override
    {
        fips__set_restart(saved_restart_);
        fips__forget();
        HvxResetGlobalEntries();
        if (!saved_temp_.empty())
            set_hv_temp_dir(saved_temp_.c_str());
        if (had_dir_)
            setenv("HVREGDIR", saved_dir_.c_str(), 1);
        else
            unsetenv("HVREGDIR");
    }

    // Writes a value under a machine key (created when missing); 0 on success.
    static int set_value(const char *path, const char *name, int type, const void *data, int length)
    {
        registry_entry *key = nullptr;
        int rc = HvxRegCreateKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), path, &key);
        if (rc != 0)
            return rc;
        rc = HvxRegSetValueEx(key, name, 0, type, data, length);
        HvxRegCloseKey(key);
        return rc;
    }
    static int set_fips(uint32_t value)
    {
        return set_value("SOFTWARE\\Halvorn\\SIC", "FIPS_140", HVXREG_DWORD, &value, sizeof value);
    }

    TempDir reg_dir;
    static inline int restarts = 0;

private:
    static void count_restart() { ++restarts; }

    bool had_dir_ = false;
    std::string saved_dir_;
    std::string saved_temp_;
    fips__restart_fn saved_restart_ = nullptr;
};
