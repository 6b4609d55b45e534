// Reads arbitrary TDERROR_ and HV_ environment entries, one per line after a
// first line that names the application (empty for none). Entries naming the
// help (which ends the process) or a log path (which creates files) are left
// out. A topic entry that was taken must leave its topic findable.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "base/debug/internal/debug_internal.h"
#include "support/fuzz_quiet.h"

static void fail(const char *what, const std::string &entry)
{
    fprintf(stderr, "%s: %s\n", what, entry.c_str());
    abort();
}

static void reset()
{
    TdRemoveAllTopics();
    TdDbgOpt = 0;
    TdDefaultOpt = 0x103E;
    ErrorDefaultOpt = 0x0080;
    CyclicLogSize = 0;
    NumberOfLogFiles = 0;
    SetApplicationName(nullptr);
}

// The topic that a TDERROR_ALL_<name>=<value> entry names, when it is one
// that must be in the table afterwards; empty otherwise.
static std::string plain_topic(const std::string &entry)
{
    const std::string prefix = "TDERROR_ALL_";
    size_t eq = entry.find('=');
    if (entry.compare(0, prefix.size(), prefix) != 0 || entry.size() >= 198 || eq == std::string::npos)
        return "";
    std::string name = entry.substr(prefix.size(), eq - prefix.size());
    return name == "ALL" ? "" : name;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    std::string input(reinterpret_cast<const char *>(data), size);
    if (input.find("HELP") != std::string::npos || input.find("LOGPATH") != std::string::npos)
        return 0;
    fw_seterrorfunc(quiet, nullptr);
    fw_set_dbgerrorfunc(quiet, nullptr);
    dodebugprt = 1;

    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        lines.push_back(input.substr(start, end - start).c_str());
        start = end + 1;
    }
    const std::string app = lines[0];
    std::vector<char *> env;
    for (size_t i = 1; i < lines.size(); i++)
        env.push_back(lines[i].data());
    env.push_back(nullptr);

    reset();
    SetApplicationName(app.empty() ? nullptr : app.c_str());
    int topics = TdParseEnvEx(env.data());
    if (topics != TdTopicsCounter || topics < 0 || topics > TD_MAX_TOPICS)
        fail("topic count out of range", input);
    if (CyclicLogSize < 0 || NumberOfLogFiles < 0)
        fail("negative cyclic-log setting", input);
    int num = 0, bytes = 0;
    if (TdGetEnvElgParamsEx(env.data(), app.empty() ? "fwd" : app.c_str(), &num, &bytes) != 0 || num < 1 ||
        bytes <= 0 || bytes % (1 << 20) != 0)
        fail("cyclic-log parameters out of range", input);

    reset();
    for (size_t i = 1; i < lines.size(); i++) {
        const std::string &entry = lines[i];
        parse_debug_options(entry.c_str());
        bool room = TdTopicsCounter < TD_MAX_TOPICS;
        int rc = TdParseEnvVar(entry.c_str());
        std::string name = plain_topic(entry);
        if (name.empty() || name.size() >= 500 || !room || (TdDbgOpt & TD_OPT_MUTE))
            continue;
        if (rc != 0 || tdTopicsPrintable(TD_NONE, name.c_str(), 0, "") != 1)
            fail("a topic entry that was taken left no topic", entry);
    }
    reset();
    dodebugprt = 0;
    return 0;
}
