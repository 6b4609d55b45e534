// A machine registry of its own for each test of the product layer, and the
// environment variables the layer reads, put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "runtime/os/os_hvdir.h"
#include "runtime/product/hvprodis.h"
#include "runtime/product/internal/hvdir_state.h"
#include "runtime/product/internal/hvprodis_key.h"
#include "runtime/registry/hvxreg.h"
#include "support/temp_dir.h"

class ProductTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each variable the layer reads is saved before any is changed, an unset one as nullopt,
        // so TearDown can restore the exact environment.
        for (const char *name : {"HVREGDIR", "OVER_WRITE_CURRENT_VER", "FWDIR", "PATH", "HELPPATH"}) {
            const char *v = getenv(name);
            saved_[name] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
        }
        // An override version from the caller's environment would redirect every versioned read.
        unsetenv("OVER_WRITE_CURRENT_VER");
        // Registry handles, product caches and the settled directory are cleared so nothing from
        // an earlier test survives; the registry files are then made in this test's directory.
        HvxResetGlobalEntries();
        prodis__reset_caches();
        hvdir__reset();
        setenv("HVREGDIR", dir_.path().c_str(), 1);
        set_hv_temp_dir(dir_.path().c_str());
        ASSERT_EQ(HvxRegCreateFile(), 0);
    }
    void TearDown() override
    {
        // The same state is cleared before the environment is put back.
        HvxResetGlobalEntries();
        prodis__reset_caches();
        hvdir__reset();
        // Variables that were unset are unset again rather than set to empty.
        for (const auto &[name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    // Sets a text value at a path under the machine root, making the keys.
    void put(const std::string &path, const char *name, const char *text)
    {
        registry_entry *key = nullptr;
        // Every missing key along path is created.
        ASSERT_EQ(HvxRegCreateKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), path.c_str(), &key), 0);
        ASSERT_EQ(HvxRegSetValueEx(key, name, 0, HVXREG_SZ, text, 0), 0);
        HvxRegCloseKey(key);
    }
    bool has_key(const std::string &path)
    {
        registry_entry *key = nullptr;
        // Any failure to open counts as no key.
        if (HvxRegOpenKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), path.c_str(), &key) != 0)
            return false;
        HvxRegCloseKey(key);
        return true;
    }

    // Holds the registry files and any files a test makes.
    TempDir dir_;
    // nullopt marks a variable that was unset.
    std::map<std::string, std::optional<std::string>> saved_;
};
