// The information store: values at paths, the text form and the "-v" groups
// of a command line.
#include "session/env/nexal_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/set/fwobj.h"
#include "session/session_test_support.h"

namespace {

// Each test gets a fresh store from nexal_info_init, and TearDown destroys it, so a test that
// changes info->type must set it back first.
class Info : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        info = nexal_info_init();
        ASSERT_NE(info, nullptr);
    }
    void TearDown() override
    {
        nexal_info_destroy(info);
        SessionTest::TearDown();
    }
    NexalInfo *info = nullptr;
};

TEST_F(Info, NewStoreIsAnUnnamedSetOfTypeNexalInfo)
{
    EXPECT_EQ(info->type, NEXAL_INFO_SET);
    EXPECT_STREQ(fwobj_name(info->set), "");
    EXPECT_STREQ(nexal_info_get(info, "type", nullptr), "nexal_info");
}

TEST_F(Info, SetAndGetAlongPaths)
{
    // Both paths start with "a", so the second call adds "x" beside "b" under the same set instead
    // of replacing that set.
    ASSERT_EQ(nexal_info_set(info, "a", "b", "c", nullptr), 0);
    ASSERT_EQ(nexal_info_set(info, "a", "x", "y", nullptr), 0);
    EXPECT_STREQ(nexal_info_get(info, "a", "b", nullptr), "c");
    EXPECT_STREQ(nexal_info_get(info, "a", "x", nullptr), "y");
    // A path ending inside the tree gives the name of the set it reaches.
    EXPECT_EQ(nexal_info_get(info, "a", nullptr), nullptr) << "an unnamed set has no value";

    // Setting a value again replaces it and keeps what lies below.
    ASSERT_EQ(nexal_info_set(info, "a", "b", "d", "e", nullptr), 0);
    ASSERT_EQ(nexal_info_set(info, "a", "b", "f", nullptr), 0);
    EXPECT_STREQ(nexal_info_get(info, "a", "b", nullptr), "f");
    EXPECT_STREQ(nexal_info_get(info, "a", "b", "d", nullptr), "e");

    // One string names the root itself.
    ASSERT_EQ(nexal_info_set(info, "root", nullptr), 0);
    EXPECT_STREQ(fwobj_name(info->set), "root");
    // With no keys at all, get answers with the root set's name.
    EXPECT_STREQ(nexal_info_get(info, nullptr), "root");
}

TEST_F(Info, MissingKeyIsNamedInTheDebugLine)
{
    nexal_info_set(info, "a", "b", "c", nullptr);
    // The lookup stops at the first key it cannot find, and the debug line names that key, "nope",
    // not the last key of the path.
    EXPECT_EQ(nexal_info_get(info, "a", "nope", "b", nullptr), nullptr);
    EXPECT_TRUE(logged("Could not find info for ...nope..."));
}

TEST_F(Info, RefusedCalls)
{
    // A store of the set type whose set is null counts as a null argument.
    NexalInfo empty = {NEXAL_INFO_SET, nullptr};
    EXPECT_EQ(nexal_info_set(&empty, "a", "b", nullptr), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
    EXPECT_EQ(nexal_info_get(nullptr, "a", nullptr), nullptr);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);

    // 2 is not a known type; set, get and info2str each refuse it and log that type.
    info->type = 2;
    EXPECT_EQ(nexal_info_set(info, "a", "b", nullptr), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_INFO);
    EXPECT_TRUE(logged("BAD info type 2 in set"));
    EXPECT_EQ(nexal_info_get(info, "a", nullptr), nullptr);
    EXPECT_TRUE(logged("BAD info type 2 in get"));
    EXPECT_EQ(nexal_info2str(info, nullptr, 0), nullptr);
    EXPECT_TRUE(logged("Unknown info type 2 in info2str"));
    // The type is put back so that TearDown destroys a store of a known type.
    info->type = NEXAL_INFO_SET;

    // A set call with no strings at all is refused as a bad attribute, while get with no keys
    // names the root.
    EXPECT_EQ(nexal_info_set(info, nullptr), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_BAD_ATTR);
}

TEST_F(Info, AtMostAHundredStrings)
{
    std::vector<std::string> names;
    // Keys k0 to k100, 101 in all; with "prog" and "-v" in front, the vector holds 103 entries.
    for (int i = 0; i < 101; i++)
        names.push_back("k" + std::to_string(i));
    std::vector<const char *> argv = {"prog", "-v"};
    for (const std::string &name : names)
        argv.push_back(name.c_str());

    // 100 strings are one path of 99 keys and its value; 101 are refused.
    int argc = 102;
    // argc 102 covers "prog", "-v" and k0 to k99, which is 100 strings, so k99 is the value of the
    // path k0 to k98 and one group is taken.
    EXPECT_EQ(nexal_argv2info(info, const_cast<char **>(argv.data()), &argc), 1);
    // k1 lies inside that path, so it is a set and has no value of its own.
    EXPECT_STREQ(nexal_info_get(info, "k0", "k1", nullptr), nullptr) << "k1 has members, no value";
    // The first call nulled the "-v" it consumed, so it is put back before the second call.
    argv[1] = "-v";
    // 103 entries leave 101 strings after "-v", one more than the limit.
    argc = 103;
    EXPECT_EQ(nexal_argv2info(info, const_cast<char **>(argv.data()), &argc), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_BAD_ATTR);
    EXPECT_TRUE(logged("nexal_argv2info: more than 100 strings"));
}

TEST_F(Info, TextFormRoundTrip)
{
    nexal_info_set(info, "section", "key", "value", nullptr);
    // 256 bytes hold the text form of one section with one key.
    char buf[256];
    ASSERT_NE(nexal_info2str(info, buf, sizeof buf), nullptr);
    std::string text = buf;

    NexalInfo *copy = nexal_info_init();
    // Parsing the text into a second store gives back the same path and value, so the text form
    // keeps both keys and values.
    ASSERT_EQ(nexal_str2info(text.c_str(), copy), 0);
    EXPECT_STREQ(nexal_info_get(copy, "section", "key", nullptr), "value");

    // Empty text leaves the object without a set; its text is empty.
    ASSERT_EQ(nexal_str2info("", copy), 0);
    EXPECT_EQ(copy->set, nullptr);
    EXPECT_STREQ(nexal_info2str(copy, buf, sizeof buf), "");

    // An unclosed parenthesis makes the text unreadable, so the result is -1 and nexal_errno is
    // set to NEXAL_ERR_INFO.
    EXPECT_EQ(nexal_str2info("(unclosed", copy), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_INFO);
    nexal_info_destroy(copy);
}

TEST_F(Info, CommandLineGroupsAreTakenOffTheEnd)
{
    const char *args[] = {"prog", "x", "-v", "a", "b", "-v", "c", "d"};
    char **argv = const_cast<char **>(args);
    int argc = 8;
    // Groups are taken from the end backwards, first "-v c d" and then "-v a b"; each one sets one
    // key to one value, so the result is 2.
    EXPECT_EQ(nexal_argv2info(info, argv, &argc), 2);
    // argc drops to 2, which leaves "prog" and "x" for the caller.
    EXPECT_EQ(argc, 2);
    EXPECT_STREQ(nexal_info_get(info, "a", nullptr), "b");
    EXPECT_STREQ(nexal_info_get(info, "c", nullptr), "d");
    // Each consumed "-v" slot is set to null; argv[2] and argv[5] held the two "-v" entries.
    EXPECT_EQ(argv[2], nullptr);
    EXPECT_EQ(argv[5], nullptr);

    // A "-v" with nothing after it sets nothing and makes the result -1.
    const char *trailing[] = {"prog", "-v", "k", "v", "-v"};
    argc = 5;
    // The empty trailing "-v" makes the call fail, yet the "-v k v" before it is still taken: argc
    // ends at 1 and k is set to v.
    EXPECT_EQ(nexal_argv2info(info, const_cast<char **>(trailing), &argc), -1);
    EXPECT_EQ(argc, 1);
    EXPECT_STREQ(nexal_info_get(info, "k", nullptr), "v");

    // A null argv sets nothing and returns 0 groups.
    EXPECT_EQ(nexal_argv2info(info, nullptr, &argc), 0);
}

} // namespace
