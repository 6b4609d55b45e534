// The process's environment as it was when made, put back when it goes: for
// a test that starts the library in its own process, which sets variables
// (FWDIR, HVDIR, PATH ...) that every program a later test starts would
// otherwise inherit.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

class EnvironmentSnapshot {
public:
    EnvironmentSnapshot()
    {
        for (char **entry = environ; entry && *entry; entry++)
            saved_.emplace_back(*entry);
    }
    EnvironmentSnapshot(const EnvironmentSnapshot &) = delete;
    EnvironmentSnapshot &operator=(const EnvironmentSnapshot &) = delete;
    ~EnvironmentSnapshot()
    {
        clearenv();
        for (const std::string &entry : saved_) {
            const size_t equals = entry.find('=');
            if (equals != std::string::npos)
                setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
        }
    }

private:
    std::vector<std::string> saved_;
};
