/*
 * Checks when PM_policy_print writes the policy out. It does so only when PM_DEBUG_LEVEL is above
 * two, or when the variable is unset and the PM topic is added at level 3; a level of 0 stops
 * printing even with the topic. PrintLevel restores the environment after each case, and Lines
 * collects what is printed during its life.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sic/policy/pm_test_support.h"
#include "sic/sic_lines_test_support.h"

namespace {

// Sets PM_DEBUG_LEVEL (null: unset) for the life of the object.
class PrintLevel {
public:
    // Saves whether the variable existed and its old value, so the destructor can restore or
    // remove it and later cases start unchanged.
    explicit PrintLevel(const char *level)
    {
        const char *old = getenv("PM_DEBUG_LEVEL");
        had_ = old != nullptr;
        old_ = old ? old : "";
        if (level)
            setenv("PM_DEBUG_LEVEL", level, 1);
        else
            unsetenv("PM_DEBUG_LEVEL");
    }
    ~PrintLevel()
    {
        if (had_)
            setenv("PM_DEBUG_LEVEL", old_.c_str(), 1);
        else
            unsetenv("PM_DEBUG_LEVEL");
    }

private:
    bool had_;
    std::string old_;
};

TEST(PMPrint, PrintedAboveLevelTwo)
{
    Policy policy = make_policy();
    ASSERT_EQ(add_rule(policy.get(), "ME", "ANY", PM_INBOUND, "18184", "lea", {"sslca"}), PM_OK);
    struct {
        const char *level;
        bool topic;
        bool printed;
    } cases[] = {
        {"3", false, true},    {"2", false, false}, {nullptr, false, false},
        {nullptr, true, true}, {"0", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.level ? c.level : "unset") + (c.topic ? " with topic" : ""));
        PrintLevel level(c.level);
        Lines lines;
        if (c.topic)
            TdAddTopic("PM", 3);
        PM_policy_print(policy.get());
        if (c.topic)
            TdRemoveTopic("PM");
        EXPECT_EQ(lines.has("Title:[host groups]"), c.printed);
        EXPECT_EQ(lines.has("Title:[in rules]"), c.printed);
        EXPECT_EQ(lines.has("\tlea"), c.printed);
    }
}

} // namespace
