// Helpers shared by the sources of the session glue.
#pragma once

#include <cstdint>

#include "base/debug/debug_gate.h"

struct _NexalEnv;
struct _NexalSession;
struct NexalSicId;
struct SicHandle;

#define GLUE_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// Whether the entities' authentication type is one of the certificate
// methods (the sslca family).
bool sic_glue__auth_type_certified(int auth_type);

// Texts from the application: an empty one is no text.
inline bool sic_glue__given(const char *text)
{
    return text && *text;
}

inline int sic_glue__ctx_of_key(const void *key)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(key));
}

// The identity of a context id in the environment's table, or null.
NexalSicId *sic_glue__find_sic_id(_NexalEnv *env, int ctx_id);
// The identity that talks to a peer of the SIC name: the one of the name,
// the default one for no name, one no identity serves, or one whose match
// cannot be judged. False, with who's line and *ctx_id untouched, when the
// name is refused.
bool sic_glue__ctx_for_peer_name(const char *who, _NexalEnv *env, const char *sic_name, int *ctx_id);
// The SIC handle of the session's context, whose id goes to *ctx_id; null
// with who's line on failure.
SicHandle *sic_glue__session_handle(const char *who, _NexalSession *session, int *ctx_id);
