// The destinations of lines: the plain log file with the previous one kept
// open for switching back, and the cyclic log.
#include <cstdio>
#include <cstring>

#include "base/debug/internal/debug_internal.h"

FILE *TdLogFile = nullptr;
CyclicFile *CyclicLogFile = nullptr;
int CyclicLogSize = 0;
int NumberOfLogFiles = 0;

constexpr int LOG_NAME_SIZE = 1024;

static FILE *prev_log_file;
static char log_names[2][LOG_NAME_SIZE];
static int current_name; // index of the current name in log_names

static char *cur_name()
{
    return log_names[current_name];
}
static char *prev_name()
{
    return log_names[1 - current_name];
}

static void close_prev_log()
{
    if (prev_log_file && fclose(prev_log_file) != 0)
        error(0, -1, "Error in closing TdError prev log file");
    prev_log_file = nullptr;
}

int TdSetLog(const char *path)
{
    return TdSetLogEx(path, nullptr, 0);
}

int TdSetLogEx(const char *path, char *prev, int prev_size)
{
    if (prev && (int)strlen(prev_name()) >= prev_size) {
        if (herror__gate())
            herror_func(0, 0, "TdSetLogEx: PrevLogFileSize is too small.");
        return 0;
    }
    if (!path || !*path) {
        current_name = 1 - current_name;
        cur_name()[0] = '\0';
        close_prev_log();
        prev_log_file = TdLogFile;
        TdLogFile = nullptr;
    } else if (strncmp(path, cur_name(), LOG_NAME_SIZE) == 0) {
        return 1;
    } else if (strncmp(path, prev_name(), LOG_NAME_SIZE) == 0) {
        current_name = 1 - current_name;
        FILE *f = prev_log_file;
        prev_log_file = TdLogFile;
        TdLogFile = f;
    } else {
        close_prev_log();
        prev_log_file = TdLogFile;
        current_name = 1 - current_name;
        TdLogFile = fopen(path, "a");
        if (!TdLogFile) {
            // The current name is cleared so that the name matches no open
            // file and a later retry with the same path opens it again.
            cur_name()[0] = '\0';
            error(0, -1, "Can opening TdError log file %s", path);
            return 0;
        }
        snprintf(cur_name(), LOG_NAME_SIZE, "%s", path);
    }
    if (prev)
        snprintf(prev, prev_size, "%s", prev_name());
    return 1;
}

FILE *TdGetLogFileHandle()
{
    return TdLogFile;
}

int TdSetCyclicLog(const char *path, int size)
{
    return TdSetCyclicLogFiles(path, size, 1);
}

// The log it replaces is closed, not freed: a thread that read the old
// pointer a moment ago may still be writing to it, and a closed record
// drops such lines safely.
int TdSetCyclicLogFiles(const char *path, int size, int nfiles)
{
    CyclicFile *old = CyclicLogFile;
    CyclicLogFile = CyclicFileOpen(path, size, nfiles);
    if (old)
        CyclicFileClose(old);
    return CyclicLogFile ? 0 : -1;
}

int TdSwitchCyclicLog()
{
    if (!CyclicLogFile)
        return -1;
    return CyclicFileSwitch(CyclicLogFile);
}
