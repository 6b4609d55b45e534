// The table of debug topics with their thresholds, and the printability test
// of a message of some type and frequency under a list of topics.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "base/debug/internal/debug_internal.h"

// Keeps the table of named topics, each with a (type, frequency) threshold, and the global
// threshold that the topic ALL sets. A message passes a threshold when its type is lower, or equal
// with a frequency not above the threshold's. tdIsPrintable uses the highest threshold among the
// known topics in a comma- or blank-separated list and falls back to the global one.
// tdTopicsPrintable has no such fallback. TD_OPT_MUTE in TdDbgOpt silences all three tests, and
// TdTopics follows adds, removals and muting.
uint32_t g_MsgTypeThr = TD_NOTICE;
uint32_t g_MsgFreqThr = TD_FREQ_ALL;
// The highest pair ever added; only TdRemoveAllTopics lowers it again.
uint32_t g_MsgTypeMaxThr = TD_NOTICE;
uint32_t g_MsgFreqMaxThr = TD_FREQ_ALL;
int TdTopics = 0;
int TdTopicsCounter = 0;

struct TdTopic {
    char *name;
    // tdAddTopic never sets it; ShowTopics prints it.
    int level;
    uint32_t type;
    uint32_t freq;
};

static TdTopic topic_table[TD_MAX_TOPICS];
static int all_set;

// Working buffer size of a topics text: longer texts match nothing.
constexpr size_t TOPICS_TEXT_SIZE = 500;

static bool pair_above(uint32_t type, uint32_t freq, uint32_t max_type, uint32_t max_freq)
{
    // Type decides first. On equal types, a frequency equal to the maximum also counts as above.
    return type > max_type || (type == max_type && freq >= max_freq);
}

// Finds the highest (type, frequency) thresholds of the topics named in text;
// false when none of them is in the table.
static bool lookup_topics(const char *topics, const char *separators, uint32_t *type, uint32_t *freq)
{
    // A text of 500 or more characters matches no topic.
    if (!topics || !*topics || strlen(topics) >= TOPICS_TEXT_SIZE)
        return false;
    char work[TOPICS_TEXT_SIZE];
    // strtok_r writes into its input, hence the copy.
    strcpy(work, topics);
    bool found = false;
    char *pos = nullptr;
    for (char *tok = strtok_r(work, separators, &pos); tok; tok = strtok_r(nullptr, separators, &pos)) {
        for (int i = 0; i < TdTopicsCounter; i++) {
            const TdTopic &t = topic_table[i];
            if (strcmp(t.name, tok) != 0)
                continue;
            // Keeps the larger pair. Example: topics with (2, 5) and (3, 1) give (3, 1), since
            // type decides before frequency.
            if (!found || t.type > *type || (t.type == *type && t.freq > *freq)) {
                *type = t.type;
                *freq = t.freq;
            }
            found = true;
        }
    }
    return found;
}

static bool passes(uint32_t type, uint32_t freq, uint32_t type_thr, uint32_t freq_thr)
{
    // Example with threshold (3, 1): type 2 passes at any frequency, type 3 passes at frequency 1
    // but not at 2, and type 4 never passes.
    return type < type_thr || (type == type_thr && freq <= freq_thr);
}

int tdIsPrintable(uint32_t type, const char *topics, uint32_t freq)
{
    if (TdDbgOpt & TD_OPT_MUTE)
        return 0;
    uint32_t type_thr, freq_thr;
    if (!lookup_topics(topics, " ,", &type_thr, &freq_thr)) {
        type_thr = g_MsgTypeThr;
        freq_thr = g_MsgFreqThr;
    }
    return passes(type, freq, type_thr, freq_thr);
}

int tdTopicsPrintable(uint32_t type, const char *topics, uint32_t freq, const char *separators)
{
    if (TdDbgOpt & TD_OPT_MUTE)
        return 0;
    uint32_t type_thr, freq_thr;
    if (!lookup_topics(topics, separators ? separators : " ,", &type_thr, &freq_thr))
        return 0;
    return passes(type, freq, type_thr, freq_thr);
}

int tdAllPrintable(uint32_t type, uint32_t freq)
{
    // Nothing passes here until ALL has been added.
    if (!all_set || (TdDbgOpt & TD_OPT_MUTE))
        return 0;
    return passes(type, freq, g_MsgTypeThr, g_MsgFreqThr);
}

int TdMatchTopics(const char *topics, uint32_t freq)
{
    return tdIsPrintable(TD_INFO, topics, freq);
}

int tdAddTopic(const char *name, uint32_t type, uint32_t freq)
{
    if (!name)
        return -1;
    // The limit is checked before the name, so a full table refuses even ALL or a name that is
    // already present.
    if (TdTopicsCounter >= TD_MAX_TOPICS) {
        error(0, -1, "Too Many Topics In Use");
        return -1;
    }
    if (strcmp(name, "ALL") == 0) {
        all_set = 1;
        g_MsgTypeThr = type;
        g_MsgFreqThr = freq;
    } else {
        // A name already in the table keeps its slot and gets the new thresholds, and the strdup
        // copy replaces the old name text.
        char *copy = strdup(name);
        if (!copy)
            return -1;
        int i = 0;
        while (i < TdTopicsCounter && strcmp(topic_table[i].name, name) != 0)
            i++;
        if (i == TdTopicsCounter)
            TdTopicsCounter++;
        // For a new slot the name is null, as the table starts zeroed and removals clear the slots
        // they free.
        free(topic_table[i].name);
        topic_table[i].name = copy;
        topic_table[i].type = type;
        topic_table[i].freq = freq;
    }
    if (pair_above(type, freq, g_MsgTypeMaxThr, g_MsgFreqMaxThr)) {
        g_MsgTypeMaxThr = type;
        g_MsgFreqMaxThr = freq;
    }
    if (TdTopics == 0 && !(TdDbgOpt & TD_OPT_MUTE))
        TdTopics = 1;
    return 0;
}

int TdAddTopic(const char *name, uint32_t freq)
{
    return tdAddTopic(name, TD_INFO, freq);
}

void TdRemoveTopic(const char *name)
{
    if (!name)
        return;
    for (int i = 0; i < TdTopicsCounter; i++) {
        if (strcmp(topic_table[i].name, name) != 0)
            continue;
        free(topic_table[i].name);
        // The last entry fills the hole, so the table order is not kept.
        topic_table[i] = topic_table[TdTopicsCounter - 1];
        topic_table[TdTopicsCounter - 1] = TdTopic{};
        if (--TdTopicsCounter == 0)
            TdTopics = 0;
        return;
    }
}

// Removes every TDERROR_ variable from the environment so that child
// processes do not inherit the settings.
static void unset_tderror_env()
{
    // The scan restarts from environ after each removal because unsetenv changes the array being
    // walked.
    for (;;) {
        char **env = environ;
        // The TDERROR_ prefix is matched case-insensitively.
        while (env && *env && strncasecmp(*env, "TDERROR_", 8) != 0)
            env++;
        if (!env || !*env)
            return;
        char *copy = strdup(*env);
        if (!copy) {
            if (herror__gate())
                herror_func(0, 0, "TdUnsetEnv: failed to allocate (strdup) env_var");
            return;
        }
        char *pos = nullptr;
        // The variable name is the text before the first '='.
        char *name = strtok_r(copy, "=", &pos);
        if (!name) {
            if (herror__gate())
                herror_func(0, 0, "TdUnsetEnv: hv_strtok_r failed");
            free(copy);
            return;
        }
        if (unsetenv(name) != 0) {
            if (herror__gate())
                herror_func(0, -1, "TdUnsetEnv: failed to unsetenv %s", name);
            free(copy);
            return;
        }
        free(copy);
    }
}

void TdRemoveAllTopics()
{
    for (int i = 0; i < TdTopicsCounter; i++) {
        free(topic_table[i].name);
        topic_table[i] = TdTopic{};
    }
    TdTopicsCounter = 0;
    all_set = 0;
    TdTopics = 0;
    g_MsgTypeThr = g_MsgTypeMaxThr = TD_NOTICE;
    g_MsgFreqThr = g_MsgFreqMaxThr = TD_FREQ_ALL;
    unset_tderror_env();
}

void ShowTopics()
{
    for (int i = 0; i < TdTopicsCounter; i++)
        printf("The Current Topics Are:\n %s\t with level %d, type %d, freq %d\n", topic_table[i].name,
               topic_table[i].level, (int)topic_table[i].type, (int)topic_table[i].freq);
}

void TdMute()
{
    TdDbgOpt |= TD_OPT_MUTE;
    TdTopics = 0;
}

void TdUnMute()
{
    TdDbgOpt &= ~TD_OPT_MUTE;
    // TdTopics becomes 1 even when the table is empty.
    TdTopics = 1;
}
