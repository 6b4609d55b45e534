#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_cache.h"

namespace {

Bytes bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// Points the cache at a directory of its own for one test, and back.
class ToolCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *before = getenv("NEXAL_TEST_TOOL_CACHE");
        had_ = before != nullptr;
        saved_ = before ? before : "";
        setenv("NEXAL_TEST_TOOL_CACHE", dir_.file("cache").c_str(), 1);
    }
    void TearDown() override
    {
        if (had_)
            setenv("NEXAL_TEST_TOOL_CACHE", saved_.c_str(), 1);
        else
            unsetenv("NEXAL_TEST_TOOL_CACHE");
    }

    // What each call of a child process gives for the key, where the
    // child's n-th call would make made[n]; the child stands for another
    // test process of the same run.
    static std::vector<std::string> in_child(const std::string &key, const std::vector<std::string> &made)
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string out;
            for (const std::string &text : made) {
                const Bytes got = tool_cached(key, [&] { return bytes(text); });
                out += std::string(got.begin(), got.end()) + "\n";
            }
            ssize_t written = write(fds[1], out.data(), out.size());
            _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
        }
        close(fds[1]);
        FILE *from = fdopen(fds[0], "r");
        const std::string text = read_stream(from);
        fclose(from);
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }

    TempDir dir_;
    bool had_ = false;
    std::string saved_;
};

// A later process gets what the first made, call for call: the same
// inputs asked twice are two outputs (two certificates of random serials),
// and a third call, which the first process never made, is made anew.
TEST_F(ToolCache, LaterProcessReadsWhatTheFirstMadeCallForCall)
{
    const std::string key = tool_cache_key({"self_signed", "key bytes", "/CN=Cache Test"});
    EXPECT_EQ(in_child(key, {"first0", "first1"}), (std::vector<std::string>{"first0", "first1"}));
    EXPECT_EQ(tool_cached(key, [] { return bytes("later"); }), bytes("first0"));
    EXPECT_EQ(tool_cached(key, [] { return bytes("later"); }), bytes("first1"));
    EXPECT_EQ(tool_cached(key, [] { return bytes("later"); }), bytes("later"));
    // Other words are another output, whichever way they split.
    EXPECT_EQ(tool_cached(tool_cache_key({"self_signed", "key bytes/", "CN=Cache Test"}),
                          [] { return bytes("other"); }),
              bytes("other"));
}

// A run that made nothing (the tool failed) is not kept: the next process
// runs the tool itself and reports its own failure.
TEST_F(ToolCache, FailedRunIsNotKept)
{
    const std::string key = tool_cache_key({"crl", "nothing"});
    EXPECT_EQ(in_child(key, {""}), std::vector<std::string>{""});
    EXPECT_EQ(tool_cached(key, [] { return bytes("later"); }), bytes("later"));
}

// Without the variable (a binary run by hand) every process makes its own.
TEST_F(ToolCache, WithoutTheVariableEveryProcessMakesItsOwn)
{
    unsetenv("NEXAL_TEST_TOOL_CACHE");
    const std::string key = tool_cache_key({"pem_file", "der"});
    EXPECT_EQ(in_child(key, {"first"}), std::vector<std::string>{"first"});
    EXPECT_EQ(tool_cached(key, [] { return bytes("later"); }), bytes("later"));
}

} // namespace
