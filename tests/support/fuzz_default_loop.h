// The default event loop of fuzz targets that drive code scheduling its
// calls on it: started on the first call and kept for the whole process.
#pragma once

#include "runtime/loop/events.h"

inline void fuzz_default_loop()
{
    if (g_env == nullptr)
        g_env = fwd_env_init();
}
