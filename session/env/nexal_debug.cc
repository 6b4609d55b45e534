// The library's debug switches: the level from NEXAL_DEBUG_LEVEL and the
// file that takes every error and debug line.
#include <cstdio>
#include <cstdlib>

#include "base/debug/debug.h"
#include "session/env/nexal_env.h"

int nexal_set_debug_level(int level)
{
    if (level < 0) {
        const char *text = getenv("NEXAL_DEBUG_LEVEL");
        if (!text)
            return 0;
        level = atoi(text);
    }
    if (level >= 1) {
        TdAddTopic("ALL", TD_FREQ_RARE);
        dodebugprt = 1;
    }
    return 0;
}

static int write_to_debug_file(const char *text, void *file)
{
    return fprintf(static_cast<FILE *>(file), "[NexalDebug]%s\n", text ? text : "");
}

void nexal_set_debug_file(FILE *file)
{
    // Without a file the lines go back to the facility's own output.
    fw_errorfunc_t hook = file ? write_to_debug_file : nullptr;
    fw_seterrorfunc(hook, file);
    fw_set_dbgerrorfunc(hook, file);
}
