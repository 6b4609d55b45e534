// Stand-in until session records exist in this layer: nothing can hold a
// session yet, so no datagram belongs to one. The sessions' own source
// replaces this one behind the same declaration.
#include "session/internal/session_id.h"

uint32_t nexal__session_id(const _NexalSession *)
{
    return 0;
}
