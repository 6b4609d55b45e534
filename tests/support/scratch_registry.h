// A registry of its own for one test: the registry file and its lock file
// live in a fresh directory, and the process's registry settings are put
// back afterwards.
#pragma once

#include <cstdlib>
#include <string>

#include "runtime/os/os_hvdir.h"
#include "runtime/registry/hvxreg.h"
#include "support/temp_dir.h"

class ScratchRegistry {
public:
    // Points the registry at the scratch directory and makes its file;
    // 0 on success. Callers drop their own cached keys first.
    int start()
    {
        const char *dir = getenv("HVREGDIR");
        had_dir_ = dir != nullptr;
        saved_dir_ = dir ? dir : "";
        const char *temp = _get_hv_temp_dir();
        saved_temp_ = temp ? temp : "";
        HvxResetGlobalEntries();
        setenv("HVREGDIR", dir_.path().c_str(), 1);
        // The registry's lock file lives in the temporary directory.
        set_hv_temp_dir(dir_.path().c_str());
        return HvxRegCreateFile();
    }
    // Forgets the scratch registry and restores the settings start() found.
    void stop()
    {
        HvxResetGlobalEntries();
        if (!saved_temp_.empty())
            set_hv_temp_dir(saved_temp_.c_str());
        if (had_dir_)
            setenv("HVREGDIR", saved_dir_.c_str(), 1);
        else
            unsetenv("HVREGDIR");
    }

    const TempDir &dir() const { return dir_; }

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

private:
    TempDir dir_;
    bool had_dir_ = false;
    std::string saved_dir_;
    std::string saved_temp_;
};
