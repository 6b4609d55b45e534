// Settings from the environment: the TDERROR_ family (options, topics, log
// path, help) and the cyclic-log parameters HV_<APP>_ELG_FILE_NUM/_SIZE.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/debug/internal/debug_internal.h"

struct OptionWord {
    const char *word;
    uint32_t bit;
};

static const OptionWord option_words[] = {
    {"time", TD_OPT_TIME},
    {"tid", TD_OPT_TID},
    {"pid", TD_OPT_PID},
    {"host", TD_OPT_HOST},
    {"prog", TD_OPT_PROG},
    {"log2stderr", TD_OPT_LOG2STDERR},
    {"stderr2log", TD_OPT_STDERR2LOG},
    {"topic", TD_OPT_TOPIC},
    {"mute", TD_OPT_MUTE},
    {"msdev", TD_OPT_MSDEV},
    {"mid", TD_OPT_MID},
};

// Reads a whole decimal number into an int; false for anything else,
// including a value that does not fit.
static bool parse_int(const char *text, long long min, long long max, int *out)
{
    if (!text || !*text)
        return false;
    // strtoll sets errno only on a range error, so it is cleared first; a stale value would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    // The end check rejects trailing text such as "12k", and the bounds reject "-3" when min is 0;
    // "4096" with bounds 0 and INT_MAX stores 4096.
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    *out = (int)v;
    return true;
}

// Splits the text at spaces and commas: "logsize=N" and "lognum=N" set the cyclic-log size and
// file count, a known option word sets its bit and "-word" clears it, and unknown words are
// ignored. For "time,-mute" TD_OPT_TIME is set and TD_OPT_MUTE cleared.
void parse_debug_options(const char *text)
{
    char work[200];
    // strtok_r writes into the string it splits, so it works on a copy cut at 199 characters; the
    // caller's text, which may come from getenv, stays as it was.
    snprintf(work, sizeof work, "%s", text ? text : "");
    char *pos = nullptr;
    for (char *tok = strtok_r(work, " ,", &pos); tok; tok = strtok_r(nullptr, " ,", &pos)) {
        bool clear = tok[0] == '-';
        const char *word = clear ? tok + 1 : tok;
        if (strncasecmp(word, "logsize=", 8) == 0) {
            // A size that does not fit the cyclic file's 32-bit limit keeps
            // the default (no cyclic log) rather than a wrapped value.
            if (!parse_int(word + 8, 0, INT_MAX, &CyclicLogSize)) {
                CyclicLogSize = 0;
                if (herror__gate())
                    herror_func(0, 0, "parse_debug_options: invalid logsize '%s'", word + 8);
            }
            continue;
        }
        if (strncasecmp(word, "lognum=", 7) == 0) {
            // A bad count is taken as 0, which the LOGPATH setting treats as one file.
            if (!parse_int(word + 7, 0, INT_MAX, &NumberOfLogFiles))
                NumberOfLogFiles = 0;
            continue;
        }
        for (const OptionWord &o : option_words) {
            if (strcasecmp(word, o.word) != 0)
                continue;
            if (clear)
                TdResetOpt(o.bit);
            else
                TdSetOpt(o.bit);
        }
    }
}

static const char *const help_lines[] = {
    "Error and TdError online help:",
    "Variable\t\tValue\t\tDescription",
    "--------\t\t-----\t\t-----------",
    "TDERROR_DBG_OPT\t\t\"opt1,opt2\"\tdebug options",
    "\t\t\ttime\t\tprint time",
    "\t\t\ttid\t\tprint thread ID",
    "\t\t\ttopic\t\tprint the topic string",
    "\t\t\tmute\t\tsuppress all TD printing",
    "\t\t\tlog2stderr\tif log is set, print tderror also to stderr",
    "\t\t\tstderr2log\tprint error to stderr and to log (log must be set)",
    "\t\t\tlogsize=100\tsets size of cyclic log file",
    "\t\t\tlognum=5\tsets number of backup log files",
    "TDERROR_<app>_<topic>\t<level>\t\tprints messages of this level and lower",
    "TDERROR_<app>_ALL\t<level>\t\tset level for all topics in this application",
    "TDERROR_ALL_ALL\t\t<level>\t\tset level for all topics in all applications",
    "TDERROR_<app>_LOGPATH\t<file>\t\tset log file path. If logsize option is set a cyclic file is used.",
    "TDERROR_<app>_HELP\tvalue ignored\twhen app runs print this help and exit",
    "TDERROR_ALL_HELP\tvalue ignored\twhen all apps runs print this help and exit",
};

// Runs while the environment is parsed, so a HELP variable ends the process with status 0 before
// the program goes on.
static void print_help_and_exit()
{
    for (const char *line : help_lines)
        fprintf(stderr, "%s\n", line);
    exit(0);
}

// Names match case-sensitively and the position is the level: "WRN" gives 2, TD_WRN; UINT32_MAX
// marks an unknown name.
static uint32_t parse_type(const char *text)
{
    static const char *const names[] = {"NONE", "ERR", "WRN", "NOTICE", "INFO"};
    for (uint32_t i = 0; i < 5; i++)
        if (strcmp(text, names[i]) == 0)
            return i;
    return UINT32_MAX;
}

// "RARE" or "0" give 0 and a single digit 1 to 4 gives itself; anything else, "5" and "ALL"
// included, gives TD_FREQ_ALL.
static uint32_t parse_freq(const char *text)
{
    if (strcmp(text, "RARE") == 0 || strcmp(text, "0") == 0)
        return 0;
    if (text[0] >= '1' && text[0] <= '4' && text[1] == '\0')
        return (uint32_t)(text[0] - '0');
    return TD_FREQ_ALL;
}

// Adds the topic of a "TYPE[_FREQ]" value, or of a plain number n, which
// means INFO with frequency n.
static void add_topic_from_value(const char *name, char *value)
{
    // "WRN_3" is cut at its first underscore into the type "WRN" and the frequency "3".
    char *under = strchr(value, '_');
    const char *freq_text = nullptr;
    if (under) {
        *under = '\0';
        freq_text = under + 1;
    }
    uint32_t type;
    // An empty type, as in "_2", takes the current global type threshold.
    if (*value == '\0') {
        type = g_MsgTypeThr;
    } else {
        type = parse_type(value);
        // Not a level name: the text is read as a number, so "3" adds an INFO topic of frequency
        // 3, and text that is no number gives frequency 0.
        if (type == UINT32_MAX) {
            tdAddTopic(name, TD_INFO, (uint32_t)atoi(value));
            return;
        }
    }
    uint32_t freq;
    // Without a frequency, the global frequency threshold is kept when the type equals the global
    // type threshold, else TD_FREQ_ALL; with the threshold at NOTICE, "ERR" adds ERR at frequency
    // 5.
    if (freq_text && *freq_text)
        freq = parse_freq(freq_text);
    else
        freq = type == g_MsgTypeThr ? g_MsgFreqThr : TD_FREQ_ALL;
    tdAddTopic(name, type, freq);
}

// Handles one "NAME=value" entry: debug options, log path, help or a topic level. Returns 0 when
// the entry was used, -1 otherwise.
int TdParseEnvVar(const char *entry)
{
    if (!entry || entry[0] != 'T')
        return -1;
    const char *app = GetApplicationName();
    // Two forms: "TDERROR_DBG_OPT=opts" and "TDERROR_DBG_OPT_<app>=opts", the second used only
    // when its app name matches; with app "srv", "TDERROR_DBG_OPT_srv=time" gives opts "time" by
    // skipping the name and the character after it.
    if (strncasecmp(entry, "TDERROR_DBG_OPT", 15) == 0) {
        const char *opts = entry + 16;
        if (entry[15] == '_') {
            size_t n = app ? strlen(app) : 0;
            if (!app || strncasecmp(entry + 16, app, n) != 0 || entry[16 + n] == '\0')
                return -1;
            opts = entry + 16 + n + 1;
        } else if (entry[15] == '\0') {
            return -1;
        }
        parse_debug_options(opts);
        return 0;
    }
    // The app name matches case-insensitively and prefix becomes the index of the topic name: with
    // app "srv", "TDERROR_srv_net=INFO" gives prefix 12 and topic "net".
    size_t prefix = 0;
    if (strncasecmp(entry, "TDERROR_", 8) == 0) {
        size_t n = app ? strlen(app) : 0;
        if ((n == 0 || strncasecmp(entry + 8, app, n) == 0) && entry[8 + n] == '_')
            prefix = 8 + n + 1;
    }
    if (prefix == 0 && strncmp(entry, "TDERROR_ALL_", 12) == 0)
        prefix = 12;
    if (prefix == 0)
        return -1;
    // The copy, cut at 198 characters, lets name and value be split in place at '='.
    char work[199];
    snprintf(work, sizeof work, "%s", entry);
    if (prefix >= strlen(work))
        return -1;
    char *name = work + prefix;
    char *eq = strchr(name, '=');
    if (!eq)
        return -1;
    *eq = '\0';
    char *value = eq + 1;
    // HELP and LOGPATH are compared case-sensitively, so "help" is added as a topic instead.
    if (strcmp(name, "HELP") == 0)
        print_help_and_exit();
    // A cyclic log is used only when logsize was parsed before this entry, which is why
    // TdParseEnvEx reads the options first.
    if (strcmp(name, "LOGPATH") == 0) {
        if (CyclicLogSize != 0)
            TdSetCyclicLogFiles(value, CyclicLogSize, NumberOfLogFiles ? NumberOfLogFiles : 1);
        else
            TdSetLog(value);
        return 0;
    }
    add_topic_from_value(name, value);
    return 0;
}

// Debug options are read first, from the process environment, so that logsize and lognum are known
// when a LOGPATH entry arrives; the plain TDERROR_DBG_OPT= entries of envp are then skipped, while
// the per-application form still goes through TdParseEnvVar.
int TdParseEnvEx(char **envp)
{
    const char *opts = getenv("TDERROR_DBG_OPT");
    if (opts)
        parse_debug_options(opts);
    // With a null array only a debug line is written; no topics or log path are read.
    if (!envp) {
        if (herror__gate())
            herror_func(0, 0, "TdParseEnvEx can only be called with NULL on windows.");
    } else {
        for (char **e = envp; *e; e++)
            if (strncasecmp(*e, "TDERROR_DBG_OPT=", 16) != 0)
                TdParseEnvVar(*e);
    }
    // Topic output is turned on only when at least one topic was added and the mute option is not
    // set.
    if (TdTopicsCounter > 0 && !(TdDbgOpt & TD_OPT_MUTE))
        TdTopics = 1;
    return TdTopicsCounter;
}

int TdParseEnv(char **envp)
{
    return TdParseEnvEx(envp);
}

// Defaults are 10 files of 20 << 20 = 20971520 bytes; -1 only for a null output pointer.
int TdGetDefaultEnvElgParams(int *num_files, int *file_size)
{
    if (!num_files || !file_size)
        return -1;
    *num_files = 10;
    *file_size = 20 << 20;
    return 0;
}

// The value of NAME from envp ("NAME=value", case-sensitive) or, without an
// array, from the process environment.
static const char *find_env(char **envp, const char *name)
{
    if (!envp)
        return getenv(name);
    size_t n = strlen(name);
    // Requiring '=' right after the name keeps "HV_X_ELG_FILE_NUM" from matching
    // "HV_X_ELG_FILE_NUMBER".
    for (char **e = envp; *e; e++)
        if (strncmp(*e, name, n) == 0 && (*e)[n] == '=')
            return *e + n + 1;
    return nullptr;
}

// Looks up HV_<APP>_<what>, then HV_ALL_<what>; null when neither is set.
static const char *find_elg_var(char **envp, const char *app, const char *what, char *name, size_t size)
{
    // The name buffer is reused and on return holds the last name looked up, which the caller
    // prints; for app "SRV" it tries "HV_SRV_ELG_FILE_NUM", then "HV_ALL_ELG_FILE_NUM".
    snprintf(name, size, "HV_%s_%s", app, what);
    const char *v = find_env(envp, name);
    if (v)
        return v;
    if (herror__gate())
        herror_func(0, 0, "TdGetEnvElgParams: env variable %s is not set.", name);
    snprintf(name, size, "HV_ALL_%s", what);
    return find_env(envp, name);
}

int TdGetEnvElgParamsEx(char **envp, const char *app, int *num_files, int *file_size)
{
    if (!app || !num_files || !file_size) {
        if (herror__gate())
            herror_func(0, 0, "TdGetEnvElgParams: failed: AppName, num_files or file_size is NULL");
        return -1;
    }
    int def_num, def_size;
    TdGetDefaultEnvElgParams(&def_num, &def_size);
    // The app name is upper-cased, cut at 255 characters, so "srv" looks up HV_SRV_ variables.
    char upper[256];
    snprintf(upper, sizeof upper, "%s", app);
    for (char *c = upper; *c; c++)
        *c = (char)toupper((unsigned char)*c);
    char name[300];

    *num_files = def_num;
    // A count below 1, or not a whole number, keeps the default.
    const char *v = find_elg_var(envp, upper, "ELG_FILE_NUM", name, sizeof name);
    if (!v) {
        if (herror__gate())
            herror_func(
                0, 0,
                "TdGetEnvElgParams: env variable %s is not set. Returning default number of log files: %d",
                name, def_num);
    } else if (!parse_int(v, 1, INT_MAX, num_files)) {
        *num_files = def_num;
        if (herror__gate())
            herror_func(
                0, 0,
                "TdGetEnvElgParams: env variable %s has invalid value '%s'. Returning default number of log "
                "files: %d",
                name, v, def_num);
    }

    // The size is given in megabytes; the byte count must fit the cyclic
    // file's signed 32-bit limit, so at most 2047 MB.
    *file_size = def_size;
    v = find_elg_var(envp, upper, "ELG_FILE_SIZE", name, sizeof name);
    // mb holds megabytes: "100" gives 100 << 20 = 104857600 bytes, while "2048" is out of range
    // and keeps the default.
    int mb = 0;
    if (!v) {
        if (herror__gate())
            herror_func(
                0, 0, "TdGetEnvElgParams: env variable %s is not set. Returning default log file size: %d MB",
                name, def_size >> 20);
    } else if (!parse_int(v, 1, INT_MAX >> 20, &mb)) {
        if (herror__gate())
            herror_func(
                0, 0,
                "TdGetEnvElgParams: env variable %s has invalid value '%s'. Returning default log file size: "
                "%d MB",
                name, v, def_size >> 20);
    } else {
        *file_size = (int)((int64_t)mb << 20);
    }
    // The size is shown in megabytes, 20971520 bytes as 20.00.
    if (herror__gate())
        herror_func(0, 0, "TdGetEnvElgParams: Log File Size = %.2f MB, Number of Log Files = %d",
                    *file_size / 1048576.0, *num_files);
    return 0;
}

int TdGetEnvElgParams(const char *app, int *num_files, int *file_size)
{
    return TdGetEnvElgParamsEx(nullptr, app, num_files, file_size);
}
