// The session's id in the header of the datagrams built for it, and ids that
// are never given back.
#include "session/internal/session_id.h"
#include "session/session/nexal_session_record.h"

uint32_t nexal__session_id(const _NexalSession *session)
{
    return session->id;
}

int nexal_remove_id(_NexalEnv *, uint32_t)
{
    return 0;
}
