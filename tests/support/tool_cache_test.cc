#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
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

    // What body gives in a child process, which stands for another test
    // process of the same run.
    static std::string in_child(const std::function<std::string()> &body)
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string out = body();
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
        return text;
    }

    // What each call of a child process gives for the key, where the
    // child's n-th call would make made[n].
    static std::vector<std::string> in_child(const std::string &key, const std::vector<std::string> &made)
    {
        const std::string text = in_child([&] {
            std::string out;
            for (const std::string &one : made) {
                const Bytes got = tool_cached(key, [&] { return bytes(one); });
                out += std::string(got.begin(), got.end()) + "\n";
            }
            return out;
        });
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

// A command on the files of a test directory, run in one process, is
// replayed in another whose directory (another path) holds the same files:
// the output with the other path in it, the files written with their
// modes, the files removed. The word the command writes comes from the
// environment, which the key leaves out, so it shows which process ran it.
// A TMPDIR with a slash at its end names the same directories.
TEST_F(ToolCache, CommandOnTheFilesOfATestDirectoryIsReplayedInAnother)
{
    const std::string temp = std::filesystem::temp_directory_path().string();
    const char *had = getenv("TMPDIR");
    const std::string saved = had ? had : "";
    for (const std::string &tmpdir : {temp, temp + "/"}) {
        SCOPED_TRACE("TMPDIR=" + tmpdir);
        setenv("TMPDIR", tmpdir.c_str(), 1);
        // Each round its own cache.
        setenv("NEXAL_TEST_TOOL_CACHE", dir_.file("cache" + std::to_string(tmpdir.size())).c_str(), 1);
        const auto command = [](const TempDir &dir) {
            return "echo \"$TOOL_CACHE_WORD\" > " + dir.file("made") + " && chmod 600 " + dir.file("made") +
                   " && rm " + dir.file("gone") + " && cat " + dir.file("state") + " && echo " + dir.path();
        };
        const auto prepare = [](const TempDir &dir, const std::string &state) {
            dir.write("state", state + " in " + dir.path() + "\n");
            dir.write("gone", "");
        };
        const std::string first = in_child([&] {
            TempDir dir;
            prepare(dir, "ready");
            setenv("TOOL_CACHE_WORD", "first", 1);
            const CommandResult r = tool_run_cached(command(dir));
            const bool ran = r.status == 0 && r.out == "ready in " + dir.path() + "\n" + dir.path() + "\n" &&
                             read_text_file(dir.file("made")) == "first\n";
            return ran ? std::string("ran") : r.out;
        });
        EXPECT_EQ(first, "ran");

        setenv("TOOL_CACHE_WORD", "later", 1);
        const TempDir later;
        prepare(later, "ready");
        const CommandResult r = tool_run_cached(command(later));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "ready in " + later.path() + "\n" + later.path() + "\n");
        EXPECT_EQ(read_text_file(later.file("made")), "first\n");
        struct stat st;
        ASSERT_EQ(stat(later.file("made").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(std::filesystem::exists(later.file("gone")));

        // Other files in the directory are other inputs: the command runs.
        const TempDir other;
        prepare(other, "changed");
        EXPECT_EQ(tool_run_cached(command(other)).out,
                  "changed in " + other.path() + "\n" + other.path() + "\n");
        EXPECT_EQ(read_text_file(other.file("made")), "later\n");
        unsetenv("TOOL_CACHE_WORD");
    }
    had ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
}

} // namespace
