/*
 * Splits command lines into argument vectors and finds the executable a command names, for both
 * the process creator and the pipe opener. proc__split_line fills the texts of a ProcArgs and then
 * seals it, which builds the null-terminated argv of pointers into those texts. proc__resolve
 * takes a name holding "/" as it stands, and otherwise asks proc__search to look along PATH split
 * at ":" and then along path split at blanks. Every candidate is accepted only through
 * proc__is_executable.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "runtime/proc/internal/proc_launch.h"

// argv points into the buffers of texts, so seal comes after the last change to texts; a later
// change can move those buffers and leave argv dangling.
void ProcArgs::seal()
{
    // Clearing first makes a second seal rebuild argv instead of appending to it.
    argv.clear();
    for (std::string &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
}

bool proc__split_line(const char *line, size_t max, ProcArgs *out)
{
    out->texts.clear();
    // The mode is chosen once for the whole line: "a\tb c" gives "a\tb" and "c", while x "a b"\tc
    // gives x, "a b" and c.
    const bool quoted = strchr(line, '"') != nullptr;
    const char *separators = quoted ? " \t" : " ";
    const char *p = line;
    for (;;) {
        p += strspn(p, separators);
        if (*p == '\0')
            break;
        size_t n;
        if (quoted && *p == '"') {
            const char *close = strchr(p + 1, '"');
            // A quote that is never closed runs to the end of the line.
            n = close != nullptr ? static_cast<size_t>(close - p - 1) : strlen(p + 1);
            out->texts.emplace_back(p + 1, n);
            // Skips the opening quote and the text, plus the closing quote when there is one.
            p += n + 1 + (close != nullptr ? 1 : 0);
        } else {
            n = strcspn(p, separators);
            out->texts.emplace_back(p, n);
            p += n;
        }
        // The count is checked after each push, so the failing call has already stored max+1
        // texts. An empty or blank line gives no texts and an argv holding only the null.
        if (out->texts.size() > max)
            return false;
    }
    out->seal();
    return true;
}

bool proc__is_executable(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

bool proc__search(const char *list, char sep, const char *program, std::string *dir)
{
    if (list == nullptr)
        return false;
    // Leading "=" characters are skipped, and everything from the next "=" on is dropped.
    std::string value = list + strspn(list, "=");
    value = value.substr(0, value.find('='));
    size_t start = 0;
    // Using "<=" lets a trailing empty entry be reached and skipped. With "/usr/bin::bin", the
    // empty entry and the relative "bin" are skipped.
    while (start <= value.size()) {
        size_t end = value.find(sep, start);
        if (end == std::string::npos)
            end = value.size();
        std::string candidate_dir = value.substr(start, end - start);
        start = end + 1;
        if (candidate_dir.empty() || candidate_dir[0] != '/')
            continue;
        if (proc__is_executable((candidate_dir + '/' + program).c_str())) {
            *dir = candidate_dir;
            return true;
        }
    }
    return false;
}

bool proc__resolve(const char *program, std::string *path)
{
    // A name with "/" is never searched: "./x" is resolved against the working directory, and
    // *path is set even when the result is false.
    if (strchr(program, '/') != nullptr) {
        *path = program;
        return proc__is_executable(program);
    }
    std::string dir;
    if (!proc__search(getenv("PATH"), ':', program, &dir) &&
        !proc__search(getenv("path"), ' ', program, &dir))
        return false;
    *path = dir + '/' + program;
    return true;
}
