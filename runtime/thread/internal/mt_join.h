// The system calls that join a thread, replaceable so that tests can see
// which joins reach the system.
#pragma once

#include <pthread.h>

struct MtJoinCalls {
    int (*join)(pthread_t tid, void **ret);
    int (*tryjoin)(pthread_t tid, void **ret);
};
// NULL restores the system's calls.
void Mt__SetJoinCalls(const MtJoinCalls *calls);
