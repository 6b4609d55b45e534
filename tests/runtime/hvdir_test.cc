#include "runtime/hvdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace {

// The directories are settled once per process: each case runs in a fresh
// run of this program with its own environment, and exits 0 when the answer
// is the expected one.
void expect_in_fresh_process(const char* hvdir, const char* hvtmpdir, bool (*check)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (hvdir != nullptr) {
    setenv("HVDIR", hvdir, 1);
  } else {
    unsetenv("HVDIR");
  }
  if (hvtmpdir != nullptr) {
    setenv("HVTMPDIR", hvtmpdir, 1);
  } else {
    unsetenv("HVTMPDIR");
  }
  EXPECT_EXIT(exit(check() ? 0 : 1), testing::ExitedWithCode(0), "");
  unsetenv("HVDIR");
  unsetenv("HVTMPDIR");
}

std::string expected;

TEST(HvDir, TemporaryDirectoryChoice) {
  TempDir hv;
  TempDir other;
  ASSERT_EQ(mkdir((hv.path() + "/tmp").c_str(), 0700), 0);

  expected = hv.path() + "/tmp";
  expect_in_fresh_process(hv.path().c_str(), other.path().c_str(), [] {
    const char* dir = _get_hv_temp_dir();
    return dir != nullptr && expected == dir && expected == _hv_get_hvdir() + std::string("/tmp");
  });

  // HVDIR without a usable tmp below it: HVTMPDIR is the answer.
  expected = other.path();
  expect_in_fresh_process(other.path().c_str(), other.path().c_str(), [] {
    const char* dir = _get_hv_temp_dir();
    return dir != nullptr && expected == dir;
  });

  expect_in_fresh_process(nullptr, "/no/such/dir", [] { return _get_hv_temp_dir() == nullptr && _hv_get_hvdir() == nullptr; });

  // A directory set by the library takes precedence and is not looked up.
  expect_in_fresh_process(hv.path().c_str(), nullptr, [] {
    return set_hv_temp_dir("/chosen") == 7 && std::string(_get_hv_temp_dir()) == "/chosen";
  });
}

}  // namespace
