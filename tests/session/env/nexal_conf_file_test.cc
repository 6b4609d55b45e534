// The library configuration file: the sample file through nexal_init, and
// the reader's rules line by line.
#include "session/env/internal/nexal_conf_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/set/fwobj.h"
#include "base/util/planted_files.h"
#include "session/env/nexal_env.h"
#include "session/session_test_support.h"

namespace {

// The first read makes the set, and later reads add to that same set. TearDown destroys it.
class ConfFile : public SessionTest {
protected:
    void TearDown() override
    {
        if (set)
            fwobj_destroy(set);
        SessionTest::TearDown();
    }

    // Reads text into the set made by the first call; whether it succeeded.
    bool read(const std::string &text)
    {
        if (!set)
            set = fwobj_newlist();
        // The stream covers exactly the string's bytes, so a NUL inside the text reaches the
        // reader instead of ending it.
        FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        bool ok = nexal_conf_file2fwobj(fp, "test.conf", set) != nullptr;
        fclose(fp);
        return ok;
    }
    // A line "a b c" nests c under b under a, and the deepest object's name is the value. This
    // gives null if any level is missing.
    const char *value(const char *a, const char *b = nullptr)
    {
        fwset *at = fwobj_getobj(set, a, 0);
        if (at && b)
            at = fwobj_getobj(at, b, 0);
        return at ? fwobj_name(at) : nullptr;
    }

    fwset *set = nullptr;
};

TEST_F(ConfFile, SampleFileThroughTheEnvironment)
{
    // The key path passed to nexal_get_conf ends with null. A path of just null gives the name of
    // the top set.
    _NexalEnv *env = nexal_init(NEXAL_CONF_FILE, SESSION_TEST_DATA "/nexal.conf", 0);
    ASSERT_NE(env, nullptr);
    EXPECT_STREQ(nexal_get_conf(env, nullptr), "nexal_conf_sample");
    EXPECT_STREQ(nexal_get_conf(env, "nexal_sic_name", nullptr), "CN=tarnwick,O=lab..x7y8z9");
    EXPECT_STREQ(nexal_get_conf(env, "lea_server", "ip", nullptr), "192.0.2.10");
    EXPECT_STREQ(nexal_get_conf(env, "lea_server", "port", nullptr), "18184");
    EXPECT_STREQ(nexal_get_conf(env, "lea_server", "auth_type", nullptr), "sslca");
    EXPECT_STREQ(nexal_get_conf(env, "lea_server", "nexal_entity_sic_name", nullptr),
                 "CN=cp_mgmt,o=fw..x7y8z9");
    // A quoted value keeps its inner runs of spaces.
    EXPECT_STREQ(nexal_get_conf(env, "greeting", "text", nullptr), "hello   wide world");
    EXPECT_STREQ(nexal_get_conf(env, "indented", "tabbed", nullptr), "value");
    nexal_env_destroy(env);
}

TEST_F(ConfFile, MissingFileFailsTheEnvironment)
{
    EXPECT_EQ(nexal_init(NEXAL_CONF_FILE, "no_such.conf", 0), nullptr);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_OPEN_FILE);
    // A relative name is opened inside the library directory, so the log line shows the full path.
    EXPECT_TRUE(logged("Unable to open " + dir.file("no_such.conf")));
    EXPECT_TRUE(logged("nexal_init: Failed to convert file no_such.conf to info data"));
}

// A FIFO, a directory or an oversized file under the configuration file's
// name fails the environment at once, the line naming the file and why.
TEST_F(ConfFile, WhatIsNotARegularFileWithinTheCapIsRefusedAtOnce)
{
    // The planted file is capped at 16 MiB. Finishing in under a second shows the reader refuses
    // the file before reading it or blocking on it.
    for (const PlantedCase &c : planted_cases()) {
        const std::string name = "planted_" + std::to_string(int(c.kind)) + ".conf";
        ASSERT_TRUE(plant(c.kind, dir.file(name), size_t(16) << 20)) << c.name;
        _NexalEnv *env = nullptr;
        EXPECT_LT(seconds_taken([&] { env = nexal_init(NEXAL_CONF_FILE, name.c_str(), 0); }), 1.0) << c.name;
        EXPECT_EQ(env, nullptr) << c.name;
        EXPECT_EQ(nexal_errno, NEXAL_ERR_OPEN_FILE) << c.name;
        EXPECT_TRUE(logged("Unable to open " + dir.file(name) + ": " + c.reason)) << c.name;
    }
}

TEST_F(ConfFile, LineForms)
{
    // Whitespace splits the tokens: the last token is the value and the ones before it are the key
    // path. A quoted value runs from the first quote to the last quote with inner quotes kept,
    // while a single quote alone is a plain one-character value.
    ASSERT_TRUE(read("a b c\n"
                     "name \"two words\"\n"
                     "spaced \"  \"\n"
                     "lone \"\n"
                     "path to \"a quoted\" \"value\"\n"
                     "final line"));
    EXPECT_STREQ(value("a", "b"), "c");
    EXPECT_STREQ(value("name"), "two words");
    EXPECT_STREQ(value("spaced"), "  ");
    EXPECT_STREQ(value("lone"), "\"");
    EXPECT_STREQ(value("path", "to"), "a quoted\" \"value");
    EXPECT_STREQ(value("final"), "line") << "a last line without its newline counts";
}

TEST_F(ConfFile, BadLinesStopTheReadAndKeepWhatCameBefore)
{
    struct Case {
        std::string line;
        const char *logged;
    };
    const Case cases[] = {
        {"\"key\" value", "unmatched quotes or string token"},
        {"\"name\"", "a token identifier is a string"},
        {"key \"open value", "unmatched quotes or string token"},
        {std::string(1024, 'x'), "line too long"},
        {std::string("key va\0lue", 10), "NUL byte in line"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        if (set)
            fwobj_destroy(set);
        set = nullptr;
        clear_lines();
        // A bad line fails the whole read. Lines before it stay in the set, and lines after it are
        // never read.
        EXPECT_FALSE(read("before 1\n" + c.line + "\nafter 2\n"));
        EXPECT_TRUE(logged(c.logged));
        EXPECT_STREQ(value("before"), "1");
        EXPECT_EQ(value("after"), nullptr);
    }
}

TEST_F(ConfFile, LongestLineAndMostTokens)
{
    // 1023 characters fit; the line after it is a line of its own.
    std::string longest = "k " + std::string(NEXAL_CONF_LINE_MAX - 2, 'v');
    ASSERT_TRUE(read(longest + "\nnext 1\n"));
    EXPECT_EQ(std::string(value("k")), std::string(NEXAL_CONF_LINE_MAX - 2, 'v'));
    EXPECT_STREQ(value("next"), "1");

    // A longer line is refused whole, never read as two lines.
    EXPECT_FALSE(read("k " + std::string(NEXAL_CONF_LINE_MAX - 1, 'w') + "\n"));
    // The refused read leaves the value from the earlier read in place.
    EXPECT_EQ(std::string(value("k")), std::string(NEXAL_CONF_LINE_MAX - 2, 'v'));

    std::string hundred;
    // This builds exactly the maximum number of tokens. The next read, with one more token, is
    // refused and logged.
    for (int i = 0; i < NEXAL_CONF_MAX_TOKENS; i++)
        hundred += "t ";
    ASSERT_TRUE(read(hundred + "\n"));
    EXPECT_FALSE(read(hundred + "t\n"));
    EXPECT_TRUE(logged("too many tokens"));
}

TEST_F(ConfFile, WithoutASetTheReaderMakesOne)
{
    const char text[] = "a b\n";
    FILE *fp = fmemopen(const_cast<char *>(text), sizeof text - 1, "r");
    // With no set given, the reader makes one named after the file, with type "nexal_conf". Its
    // values are read directly with fwobj_get.
    fwset *made = nexal_conf_file2fwobj(fp, "my.conf", nullptr);
    fclose(fp);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(fwobj_name(made), "my.conf");
    EXPECT_STREQ(fwobj_get(made, "type"), "nexal_conf");
    EXPECT_STREQ(fwobj_get(made, "a"), "b");
    fwobj_destroy(made);
}

} // namespace
