#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"

namespace {

std::vector<std::string> lines;
int evaluations;

// Records each line and, as a writer may, changes errno on the way.
int record(const char *text, void *)
{
    lines.emplace_back(text);
    errno = EIO;
    return 0;
}

// An argument that counts how often it is evaluated.
const char *counted(const char *text)
{
    evaluations++;
    return text;
}

void reset_settings()
{
    TdRemoveAllTopics();
    dodebugprt = 0;
    fw_set_dbgerrorfunc(nullptr, nullptr);
    fw_seterrorfunc(nullptr, nullptr);
}

// Every line of the facility reaches the debug hook: debug and topic lines
// directly, error lines because no error hook is set.
class DebugGate : public testing::Test {
protected:
    void SetUp() override { start_case(); }
    void TearDown() override { reset_settings(); }
    static void start_case()
    {
        reset_settings();
        fw_set_dbgerrorfunc(record, nullptr);
        lines.clear();
        evaluations = 0;
    }
};

TEST_F(DebugGate, GatesDecideLinesAndArgumentEvaluation)
{
    struct Case {
        const char *name;
        void (*set_gates)();
        void (*write)();
        int evaluated;
        const char *want; // the line written, null for none
    } cases[] = {
        {"debug closed", [] {}, [] { TD_DEBUG_LINE(0, "debug %s", counted("x")); }, 0, nullptr},
        {"debug open", [] { dodebugprt = 1; }, [] { TD_DEBUG_LINE(0, "debug %s", counted("x")); }, 1,
         "debug x\n"},
        // A negative err names the errno the caller had when the line began.
        {"debug errno", [] { dodebugprt = 1; }, [] { TD_DEBUG_LINE(-1, "open %s", counted("f")); }, 1,
         "open f: No such file or directory\n"},
        {"error closed", [] { g_MsgTypeThr = TD_NONE; },
         [] { TD_ERROR_LINE(EACCES, "error %s", counted("x")); }, 0, nullptr},
        {"error open", [] {}, [] { TD_ERROR_LINE(EACCES, "error %s", counted("x")); }, 1,
         "error x: Permission denied\n"},
        {"topic closed", [] {}, [] { TD_TOPIC_LINE("gate", TD_FREQ_ALL, 0, "topic %s", counted("x")); }, 0,
         nullptr},
        {"topic open", [] { TdAddTopic("gate", TD_FREQ_ALL); },
         [] { TD_TOPIC_LINE("gate", TD_FREQ_ALL, 0, "topic %s", counted("x")); }, 1, "topic x\n"},
        {"other topic", [] { TdAddTopic("gate", TD_FREQ_ALL); },
         [] { TD_TOPIC_LINE("other", TD_FREQ_ALL, 0, "topic %s", counted("x")); }, 1, nullptr},
    };
    for (const Case &c : cases) {
        start_case();
        c.set_gates();
        errno = ENOENT;
        c.write();
        EXPECT_EQ(errno, ENOENT) << c.name;
        EXPECT_EQ(evaluations, c.evaluated) << c.name;
        EXPECT_EQ(lines, c.want ? std::vector<std::string>{c.want} : std::vector<std::string>{}) << c.name;
    }
}

TEST_F(DebugGate, LongLineArrivesWhole)
{
    dodebugprt = 1;
    TdAddTopic("gate", TD_FREQ_ALL);
    const std::string text(5000, 'x');
    TD_DEBUG_LINE(0, "%s", text.c_str());
    TD_ERROR_LINE(0, "%s", text.c_str());
    TD_TOPIC_LINE("gate", TD_FREQ_ALL, 0, "%s", text.c_str());
    EXPECT_EQ(lines, std::vector<std::string>(3, text + "\n"));
}

} // namespace
