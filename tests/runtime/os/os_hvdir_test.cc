#include "runtime/os/os_hvdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace {

// Two directories for one case: hv with a tmp directory below it, and
// other without one.
struct Dirs {
    TempDir hv;
    TempDir other;
};

void set_env(const char *name, const std::string *value)
{
    if (value != nullptr) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// The directories are settled once per process: each case runs in a fresh
// run of this program, which makes its own directories (and removes them
// again before it exits), lets the case set the environment and ask, and
// exits 0 when the answer is the expected one. The test itself makes
// nothing, since every such run starts the test over.
void expect_in_fresh_process(bool (*check)(const Dirs &dirs))
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit([check] {
                    Dirs dirs;
                    mkdir((dirs.hv.path() + "/tmp").c_str(), 0700);
                    return check(dirs) ? 0 : 1;
                }()),
                testing::ExitedWithCode(0), "");
}

TEST(HvDir, TemporaryDirectoryChoice)
{
    expect_in_fresh_process([](const Dirs &d) {
        set_env("HVDIR", &d.hv.path());
        set_env("HVTMPDIR", &d.other.path());
        const char *dir = _get_hv_temp_dir();
        std::string expected = d.hv.path() + "/tmp";
        return dir != nullptr && expected == dir && expected == _hv_get_hvdir() + std::string("/tmp");
    });

    // HVDIR without a usable tmp below it: HVTMPDIR is the answer.
    expect_in_fresh_process([](const Dirs &d) {
        set_env("HVDIR", &d.other.path());
        set_env("HVTMPDIR", &d.other.path());
        const char *dir = _get_hv_temp_dir();
        return dir != nullptr && d.other.path() == dir;
    });

    expect_in_fresh_process([](const Dirs &) {
        const std::string missing = "/no/such/dir";
        set_env("HVDIR", nullptr);
        set_env("HVTMPDIR", &missing);
        return _get_hv_temp_dir() == nullptr && _hv_get_hvdir() == nullptr;
    });

    // A directory set by the library takes precedence and is not looked up.
    expect_in_fresh_process([](const Dirs &d) {
        set_env("HVDIR", &d.hv.path());
        set_env("HVTMPDIR", nullptr);
        return set_hv_temp_dir("/chosen") == 7 && std::string(_get_hv_temp_dir()) == "/chosen";
    });
}

} // namespace
