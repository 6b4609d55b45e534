/*
 * Drives hvgetopt through argument vectors call by call, checking its answer, the option argument
 * it hands back and where it leaves the index. In the rows shown, it passes over non-options when
 * an option follows. It answers only the first letter of "-ab" yet moves past the whole argument.
 * It answers -1 without moving the index when no option remains or the index starts at 0 or at or
 * past argc. With printing on, it reports errors to stderr after the program name.
 */
#include "runtime/os/os_getopt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One expected call: its return value, the option argument (nullptr for none) and the index
// afterwards.
struct Step {
    int result;
    const char *arg;
    int index_after;
};

// start is the index before the first call. The steps run in order and share that index.
struct Case {
    std::vector<const char *> argv;
    const char *letters;
    int start;
    std::vector<Step> steps;
};

TEST(HvGetopt, WalksTheVector)
{
    Case cases[] = {
        {{"prog", "-a", "-b", "val", "rest"},
         "ab:",
         1,
         {{'a', nullptr, 2}, {'b', "val", 4}, {-1, nullptr, 4}}},
        {{"prog", "x", "-b"}, "ab:", 1, {{'?', nullptr, 3}, {-1, nullptr, 3}}},
        {{"prog", "-z", "-a"}, "ab:", 1, {{'?', nullptr, 2}, {'a', nullptr, 3}}},
        {{"prog", "-", "file", "-ab"}, "ab", 1, {{'a', nullptr, 4}, {-1, nullptr, 4}}},
        {{"prog", "-:"}, "a:", 1, {{'?', nullptr, 2}}},
        {{"prog", "-a"}, "a", 2, {{-1, nullptr, 2}}},
        {{"prog", "-a"}, "a", 3, {{-1, nullptr, 3}}},
        {{"prog", "-a"}, "a", 0, {{-1, nullptr, 0}}},
    };
    for (const Case &c : cases) {
        int index = c.start;
        int n = 0;
        for (const Step &s : c.steps) {
            // Preset to a marker, so a call that should report no argument is seen to store
            // nullptr.
            char *arg = const_cast<char *>("unset");
            int rc = hvgetopt(static_cast<int>(c.argv.size()), const_cast<char *const *>(c.argv.data()),
                              c.letters, 0, &arg, &index);
            EXPECT_EQ(rc, s.result) << c.argv[1] << " step " << n;
            // The argument is compared only when the start index lies within 1..argc. Rows outside
            // that range check just the return value and the index.
            if (c.start >= 1 && c.start <= static_cast<int>(c.argv.size())) {
                EXPECT_EQ(arg == nullptr ? std::string("(null)") : std::string(arg),
                          s.arg == nullptr ? std::string("(null)") : std::string(s.arg))
                    << c.argv[1] << " step " << n;
            }
            EXPECT_EQ(index, s.index_after) << c.argv[1] << " step " << n;
            ++n;
        }
    }
}

TEST(HvGetopt, PrintsItsErrors)
{
    const char *argv[] = {"prog", "x", "-b"};
    int index = 1;
    char *arg = nullptr;
    testing::internal::CaptureStderr();
    // With "ab:", "x" is passed over and "-b" lacks its required argument.
    EXPECT_EQ(hvgetopt(3, const_cast<char *const *>(argv), "ab:", 1, &arg, &index), '?');
    index = 1;
    // With letters "a" only, "-b" is an illegal option.
    EXPECT_EQ(hvgetopt(3, const_cast<char *const *>(argv), "a", 1, &arg, &index), '?');
    // An index past argc is reported as invalid and answered with -1.
    index = 9;
    EXPECT_EQ(hvgetopt(3, const_cast<char *const *>(argv), "a", 1, &arg, &index), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("prog: option requires an argument -- b"), std::string::npos) << err;
    EXPECT_NE(err.find("prog: illegal option -- b"), std::string::npos) << err;
    EXPECT_NE(err.find("prog: invalid optind 9"), std::string::npos) << err;
}

} // namespace
