// A join that opens a gate first. A thread the test holds at g_join_gate
// just before it ends can go on only once someone joins it, so a test that
// installs JoinOpensGate as the join call sees whether the code under test
// waits for that thread.
#pragma once

#include <pthread.h>

#include "runtime/thread/mt_event.h"

inline MtEvent *g_join_gate;

inline int JoinOpensGate(pthread_t tid, void **ret)
{
    MtEventSet(g_join_gate, MT_EVENT_MANUAL);
    return pthread_join(tid, ret);
}
