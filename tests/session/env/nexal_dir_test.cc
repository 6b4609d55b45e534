// The library directory and the names of files in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/session_test_support.h"

namespace {

class Dir : public SessionTest {};

TEST_F(Dir, FileNames)
{
    struct Case {
        const char *dir;
        const char *name;
        int len;
        const char *want; // null: refused
    };
    // Directory and name are joined with one slash, a trailing slash is not doubled, and an
    // absolute name is used as is. Each case pair gives the smallest buffer length accepted and
    // one less, which is refused.
    const Case cases[] = {
        {"/d", "f", 64, "/d/f"},    {"/d/", "f", 64, "/d/f"}, {"/d", "/abs/f", 64, "/abs/f"},
        {"/d", "f", 5, "/d/f"},     {"/d", "f", 4, nullptr},  {"/d", "/abs", 6, "/abs"},
        {"/d", "/abs", 5, nullptr}, {"/d/", "f", 6, "/d/f"},  {"/d/", "f", 5, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " " + c.name + " " + std::to_string(c.len));
        // A zeroed environment with only `dir` set is enough for nexal_filename.
        _NexalEnv env = {};
        env.dir = const_cast<char *>(c.dir);
        char buf[64];
        char *got = nexal_filename(&env, c.name, buf, c.len);
        if (c.want)
            EXPECT_STREQ(got, c.want);
        else
            EXPECT_EQ(got, nullptr);
    }
    EXPECT_TRUE(logged("nexal_filename: Buffer length is too short. Should be 5"));
}

TEST_F(Dir, DirectoryIsFixedOnceFromNexalDir)
{
    _NexalEnv env = {};
    char buf[512];
    // A null directory is filled in on first use, here from NEXALDIR as the fixture sets it. Once
    // set it stays: a later NEXALDIR change only logs the kept path. The caller frees the string.
    ASSERT_NE(nexal_filename(&env, "f", buf, sizeof buf), nullptr);
    EXPECT_EQ(std::string(buf), dir.file("f"));

    setenv("NEXALDIR", "/", 1);
    EXPECT_EQ(nexal_initdir(&env), 0);
    EXPECT_EQ(std::string(env.dir), dir.path());
    EXPECT_TRUE(logged("nexal_initdir: nexal dir already initialized to: " + dir.path()));
    free(env.dir);

    // A directory that does not exist, or none, gives ".".
    for (const char *value : {"/no/such/dir", static_cast<const char *>(nullptr)}) {
        _NexalEnv fresh = {};
        if (value)
            setenv("NEXALDIR", value, 1);
        else
            unsetenv("NEXALDIR");
        ASSERT_EQ(nexal_initdir(&fresh), 0);
        EXPECT_STREQ(fresh.dir, ".");
        free(fresh.dir);
    }
}

TEST_F(Dir, BadArguments)
{
    _NexalEnv env = {};
    char buf[8];
    EXPECT_EQ(nexal_filename(nullptr, "f", buf, sizeof buf), nullptr);
    EXPECT_EQ(nexal_filename(&env, nullptr, buf, sizeof buf), nullptr);
    EXPECT_EQ(nexal_filename(&env, "f", nullptr, sizeof buf), nullptr);
    EXPECT_EQ(nexal_filename(&env, "f", buf, 0), nullptr);
    EXPECT_TRUE(logged("nexal_filename: Bad parameter(s)"));
    EXPECT_EQ(nexal_initdir(nullptr), -1);
    EXPECT_TRUE(logged("nexal_initdir: ENV is NULL"));
}

} // namespace
