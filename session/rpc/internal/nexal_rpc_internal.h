// Calls shared by the sources of remote calls.
#pragma once

#include "session/rpc/nexal_rpc.h"

// The entry every session starts with: answers a version request.
int nexal__answer_sdk_version(_NexalSession *session, _NexalDatagram *dg, void *arg);
