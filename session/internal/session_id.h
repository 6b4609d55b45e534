// The id of a session, for the header of the datagrams it sends.
#pragma once

#include <cstdint>

struct _NexalSession;

uint32_t nexal__session_id(const _NexalSession *session);
