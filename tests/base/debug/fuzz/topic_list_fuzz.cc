// Checks the printability of messages under an arbitrary list of topics
// against a plain model of the topic table. Input lines: the separators, the
// topics text, then one line per change of the table: "+" with a type digit,
// a frequency digit and a name adds or updates a topic, "-" and a name
// removes it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "support/fuzz_quiet.h"

// Plain model of the global topic table. topics maps each name to its (type, freq) thresholds;
// type and freq are the fallback thresholds an "ALL" line sets, and all records that such a line
// was seen.
struct Model {
    std::map<std::string, std::pair<uint32_t, uint32_t>> topics;
    uint32_t type = TD_NOTICE, freq = TD_FREQ_ALL;
    bool all = false;
};

// Splits on any character of separators. Runs of separators, and leading or trailing ones, give no
// empty token: "a,,b " with ", " gives {"a", "b"}. Empty separators keep the whole text as one
// token.
static std::vector<std::string> split(const std::string &text, const std::string &separators)
{
    std::vector<std::string> tokens;
    std::string token;
    for (char c : text) {
        if (separators.find(c) == std::string::npos) {
            token += c;
        } else if (!token.empty()) {
            tokens.push_back(token);
            token.clear();
        }
    }
    if (!token.empty())
        tokens.push_back(token);
    return tokens;
}

// The highest thresholds of the named topics; false when none is known.
static bool lookup(const Model &m, const std::string &text, const std::string &separators, uint32_t *type,
                   uint32_t *freq)
{
    // Empty text, or text of 500 characters or more, counts as naming no topic.
    if (text.empty() || text.size() >= 500)
        return false;
    bool found = false;
    for (const std::string &token : split(text, separators)) {
        auto it = m.topics.find(token);
        if (it == m.topics.end())
            continue;
        auto [t, f] = it->second;
        // The first known topic is always taken. A later one replaces it when its type is higher,
        // or its type is equal and its freq higher: x at (2,3) and y at (2,5) give (2,5).
        if (!found || t > *type || (t == *type && f > *freq)) {
            *type = t;
            *freq = f;
        }
        found = true;
    }
    return found;
}

static bool passes(uint32_t type, uint32_t freq, uint32_t type_thr, uint32_t freq_thr)
{
    // A message is printable when its type lies below the threshold type, or equals it with a freq
    // no higher. Against (2,3), type 1 passes at any freq, while type 2 with freq 4 fails.
    return type < type_thr || (type == type_thr && freq <= freq_thr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    fw_seterrorfunc(quiet, nullptr);
    std::string input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines;
    size_t start = 0;
    // The loop runs while start <= size, so text after the last newline and an empty line after a
    // trailing newline both become lines. Even empty input gives lines[0].
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        // Going through c_str() cuts each line at its first NUL byte, the same text the C calls
        // receive.
        lines.push_back(input.substr(start, end - start).c_str());
        start = end + 1;
    }
    const std::string separators = lines[0];
    const std::string text = lines.size() > 1 ? lines[1] : "";

    // The table is global state, so it is emptied before the run and again at the end.
    TdRemoveAllTopics();
    Model m;
    for (size_t i = 2; i < lines.size(); i++) {
        const std::string &line = lines[i];
        if (line.size() >= 3 && line[0] == '+') {
            // Any character maps into range: '9' gives type 9 % 6 = 3 and freq 9 % 7 = 2. A
            // character below '0' wraps as unsigned before the modulo.
            uint32_t type = (uint32_t)(line[1] - '0') % 6, freq = (uint32_t)(line[2] - '0') % 7;
            std::string name = line.substr(3);
            int rc = tdAddTopic(name.c_str(), type, freq);
            // Once the model holds TD_MAX_TOPICS names, every add must return -1 and leave the
            // model as it is. That includes an update of a known name and an "ALL" line.
            if (m.topics.size() >= TD_MAX_TOPICS) {
                if (rc != -1) {
                    fprintf(stderr, "a full table took another topic\n");
                    abort();
                }
            } else if (name == "ALL") {
                m.all = true;
                m.type = type;
                m.freq = freq;
            } else {
                m.topics[name] = {type, freq};
            }
        } else if (line.size() >= 1 && line[0] == '-') {
            TdRemoveTopic(line.c_str() + 1);
            m.topics.erase(line.substr(1));
        }
    }
    if ((size_t)TdTopicsCounter != m.topics.size()) {
        fprintf(stderr, "table holds %d topics, the model %zu\n", TdTopicsCounter, m.topics.size());
        abort();
    }

    // Every type 0..5 is tried against every freq 0..6, the ranges the adds can produce.
    for (uint32_t type = 0; type <= 5; type++) {
        for (uint32_t freq = 0; freq <= 6; freq++) {
            uint32_t t = 0, f = 0;
            bool found = lookup(m, text, separators, &t, &f);
            bool only = found && passes(type, freq, t, f);
            // tdIsPrintable splits on blank and comma. When no listed topic is known, it falls
            // back to the ALL thresholds, which stay at TD_NOTICE and TD_FREQ_ALL until an ALL
            // line sets them.
            bool listed =
                lookup(m, text, " ,", &t, &f) ? passes(type, freq, t, f) : passes(type, freq, m.type, m.freq);
            // tdTopicsPrintable allows a message only for a known topic, and tdAllPrintable needs
            // an ALL line as well as a pass against the ALL thresholds.
            if (tdTopicsPrintable(type, text.c_str(), freq, separators.c_str()) != (only ? 1 : 0) ||
                tdIsPrintable(type, text.c_str(), freq) != (listed ? 1 : 0) ||
                tdAllPrintable(type, freq) != (m.all && passes(type, freq, m.type, m.freq) ? 1 : 0)) {
                fprintf(stderr, "type %u freq %u: the table and the model disagree\n", type, freq);
                abort();
            }
        }
    }
    TdRemoveAllTopics();
    return 0;
}
