// The key tasks' debug and error lines, and the thread id they carry.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include "base/debug/debug_gate.h"

#define KT_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define KT_ERROR(...) TD_ERROR_LINE(0, __VA_ARGS__)

inline int keytask__thread_id()
{
    return static_cast<int>(syscall(SYS_gettid));
}
