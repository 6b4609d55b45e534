#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "base/util/regular_file.h"
#include "session/env/internal/nexal_conf_file.h"
#include "session/env/internal/nexal_info_path.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "session/env/nexal_info.h"

namespace {

// A configuration file is a few dozen lines; a larger file is not one.
constexpr size_t NEXAL_CONF_FILE_MAX = 16 * 1024 * 1024;

enum LineResult { LINE_OK, LINE_EOF, LINE_TOO_LONG, LINE_NUL };

struct Line {
    char raw[NEXAL_CONF_LINE_MAX + 1];  // the line as read, newline removed
    char work[NEXAL_CONF_LINE_MAX + 1]; // the same, cut into tokens in place
    const char *tokens[NEXAL_CONF_MAX_TOKENS];
    int count;
};

} // namespace

// Reads one line without its newline. A line that does not fit, or holds a
// NUL byte (which would hide the rest of it), is consumed up to its newline
// and reported.
static LineResult read_line(FILE *fp, char *buf)
{
    int n = 0;
    int c;
    LineResult result = LINE_OK;
    while ((c = getc(fp)) != EOF && c != '\n') {
        if (result != LINE_OK)
            continue;
        if (c == '\0')
            result = LINE_NUL;
        else if (n == NEXAL_CONF_LINE_MAX)
            result = LINE_TOO_LONG;
        else
            buf[n++] = static_cast<char>(c);
    }
    if (c == EOF && n == 0 && result == LINE_OK)
        return LINE_EOF;
    buf[n] = '\0';
    return result;
}

static bool starts_with_quote(const char *token)
{
    return token[0] == '"';
}

static bool ends_with_quote(const char *token)
{
    size_t len = strlen(token);
    return len > 0 && token[len - 1] == '"';
}

static void bad_line(const char *what, int number)
{
    TD_DEBUG_LINE(0, "nexal_conf_file2fwobj: %s (line %d)", what, number);
}

// Cuts the line into tokens at blanks, tabs and newlines; false when it has
// more than the tokens can hold.
static bool tokenize(Line *line)
{
    memcpy(line->work, line->raw, sizeof line->work);
    line->count = 0;
    char *pos = nullptr;
    for (char *tok = strtok_r(line->work, " \t\n", &pos); tok; tok = strtok_r(nullptr, " \t\n", &pos)) {
        if (line->count == NEXAL_CONF_MAX_TOKENS)
            return false;
        line->tokens[line->count++] = tok;
    }
    return true;
}

// Stores the value of a line of two or more tokens; false for a bad line.
static bool store_path(fwset *set, Line *line, int number)
{
    const char **tokens = line->tokens;
    int n = line->count;
    if (starts_with_quote(tokens[0])) {
        bad_line("unmatched quotes or string token", number);
        return false;
    }
    char value[NEXAL_CONF_LINE_MAX + 1];
    for (int i = 1; i < n - 1; i++) {
        if (!starts_with_quote(tokens[i]))
            continue;
        // A quoted value runs from this token to the end of the line, blanks
        // inside it kept as they are in the line.
        if (!ends_with_quote(tokens[n - 1])) {
            bad_line("unmatched quotes or string token", number);
            return false;
        }
        size_t from = static_cast<size_t>(tokens[i] - line->work) + 1;
        size_t to = static_cast<size_t>(tokens[n - 1] - line->work) + strlen(tokens[n - 1]) - 1;
        memcpy(value, line->raw + from, to - from);
        value[to - from] = '\0';
        tokens[i] = value;
        nexal__set_path(set, tokens, i + 1);
        return true;
    }
    const char *last = tokens[n - 1];
    size_t len = strlen(last);
    if (len >= 2 && starts_with_quote(last) && ends_with_quote(last)) {
        memcpy(value, last + 1, len - 2);
        value[len - 2] = '\0';
        tokens[n - 1] = value;
    }
    nexal__set_path(set, tokens, n);
    return true;
}

// Applies one line to the set; false for a bad line.
static bool apply_line(fwset *set, Line *line, int number)
{
    if (line->raw[0] == '#')
        return true;
    if (!tokenize(line)) {
        bad_line("too many tokens", number);
        return false;
    }
    if (line->count == 0)
        return true;
    if (line->count > 1)
        return store_path(set, line, number);
    const char *name = line->tokens[0];
    if (starts_with_quote(name) && ends_with_quote(name)) {
        bad_line("a token identifier is a string", number);
        return false;
    }
    fwobj_put(set, nullptr, name);
    return true;
}

fwset *nexal_conf_file2fwobj(FILE *fp, const char *name, fwset *set)
{
    fwset *made = set ? nullptr : nexal_obj_create(nullptr, name, "nexal_conf");
    fwset *target = set ? set : made;
    if (!target)
        return nullptr;
    Line line;
    for (int number = 1;; number++) {
        LineResult got = read_line(fp, line.raw);
        if (got == LINE_EOF)
            return target;
        bool ok = got == LINE_OK && apply_line(target, &line, number);
        if (got == LINE_TOO_LONG)
            bad_line("line too long", number);
        else if (got == LINE_NUL)
            bad_line("NUL byte in line", number);
        if (!ok) {
            if (made)
                fwobj_destroy(made);
            return nullptr;
        }
    }
}

int nexal_file2info(_NexalEnv *env, const char *file)
{
    if (!env || !file) {
        TD_DEBUG_LINE(0, "nexal_file2info: bad parameters");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    if (!env->info || env->info->type != NEXAL_INFO_SET || !env->info->set) {
        TD_DEBUG_LINE(0, "nexal_file2info: bad info (or info type)");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    char path[512];
    if (!nexal_filename(env, file, path, sizeof path)) {
        TD_DEBUG_LINE(0, "Unable to open %s, file name too long", file);
        nexal_set_errno(NEXAL_ERR_OPEN_FILE);
        return -1;
    }
    std::vector<unsigned char> bytes;
    std::string why;
    FILE *fp = hvfile_open_regular(path, NEXAL_CONF_FILE_MAX, 0, bytes, &why);
    if (!fp) {
        TD_DEBUG_LINE(-1, "Unable to open %s: %s", path, why.c_str());
        nexal_set_errno(NEXAL_ERR_OPEN_FILE);
        return -1;
    }
    fwset *set = nexal_conf_file2fwobj(fp, path, env->info->set);
    fclose(fp);
    return set ? 0 : -1;
}
