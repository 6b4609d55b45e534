/*
 * Finds an executable in the product's bin directory and turns it into a command line. fw_getcmd
 * does this into one static buffer that each call overwrites.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/util/strutil.h"
#include "runtime/product/hvfile.h"

char *hvfile_getexec(const char *variable, const char *executable, const char *dflt, char *buf, size_t size)
{
    const char *chosen = variable != nullptr ? getenv(variable) : nullptr;
    if (chosen == nullptr && executable != nullptr) {
        // Only existence is tested here, not whether the file may be run.
        char candidate[1024];
        if (hvfile_filename("bin", executable, candidate, sizeof candidate) != nullptr &&
            access(candidate, F_OK) == 0)
            chosen = executable;
    }
    // An empty default counts as none.
    if (chosen == nullptr)
        chosen = dflt != nullptr && dflt[0] != '\0' ? dflt : "fw";
    return hvfile_filename("bin", chosen, buf, size);
}

char *hvfile_getcmd(const char *variable, const char *executable, const char *dflt, char *buf, size_t size)
{
    char path[1024];
    if (executable == nullptr || hvfile_getexec(variable, executable, dflt, path, sizeof path) == nullptr)
        return nullptr;
    // The line is split into arguments without a shell: a path with blanks
    // stays one argument in quotes, and one with a quote cannot be kept whole.
    if (strchr(path, '"') != nullptr)
        return nullptr;
    // For the path /opt/my fw/bin/fw and the executable fw, the line reads "/opt/my fw/bin/fw" fw,
    // with the quotes.
    const char *quote = strpbrk(path, " \t") != nullptr ? "\"" : "";
    return HvSnprintf(buf, size, "%s%s%s %s", quote, path, quote, executable) < 0 ? nullptr : buf;
}

char *fw_getcmd(const char *variable, const char *executable)
{
    static char buf[1024];
    return hvfile_getcmd(variable, executable, "fw", buf, sizeof buf);
}
