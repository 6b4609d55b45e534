// The end of an environment's triggers, as the environment's destruction
// sees it.
#pragma once

#include "runtime/loop/events.h"

// Releases the environment's trigger context and socket pair.
void T_event__trigger_destroy_ctx(fwd_env *env);
