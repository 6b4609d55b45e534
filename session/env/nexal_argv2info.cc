// Configuration values from the command line: every "-v" starts a group of
// the arguments after it (up to the next "-v" already taken, or the end);
// all but the last are keys and the last is the value. The vector is read
// from its end, so each group ends where the previous one began.
#include <cstring>

#include "session/env/internal/nexal_info_path.h"
#include "session/env/nexal_errno.h"
#include "session/env/nexal_info.h"

int nexal_argv2info(NexalInfo *info, char **argv, int *argc)
{
    if (!argv)
        return 0;
    if (!argc) {
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    int end = *argc;
    int groups = 0;
    bool failed = false;
    for (int i = end - 1; i >= 0; i--) {
        if (!argv[i] || strcmp(argv[i], "-v") != 0)
            continue;
        if (nexal__info_set_path(info, argv + i + 1, end - i - 1, "nexal_argv2info") == 0)
            groups++;
        else
            failed = true;
        argv[i] = nullptr;
        end = i;
    }
    *argc = end;
    return failed ? -1 : groups;
}
