// Entity types: the static descriptor of a kind of entity (the LEA client,
// the LEA server), naming the code the session layer calls for its sessions
// and the handler tags its entities accept. The type's own module fills it.
#pragma once

#include <cstdint>

struct _NexalSession;
struct _NexalDatagram;

// Each received datagram of a type the session layer does not handle itself:
// 0 keeps the session, 1 ends it normally, -1 on failure, -2 for an unknown
// datagram type.
typedef int (*NexalEntityDemux)(_NexalSession *session, _NexalDatagram *dg);
// Session creators, deletors, the pre-destroy hook and established handlers;
// a creator's non-zero result ends the session.
typedef int (*NexalSessionHook)(_NexalSession *session);
// A signal passed to a session by nexal_entity_notify.
typedef int (*NexalSignalHook)(_NexalSession *session, int signo);

struct _NexalEntityType {
    int32_t type_id = 0;
    const char *name = nullptr; // also the default SIC service name of its entities
    NexalEntityDemux demux = nullptr;
    NexalSessionHook session_creator = nullptr;
    NexalSessionHook session_deletor = nullptr;
    NexalSignalHook event_handler = nullptr; // null: the type takes no signals
    NexalSessionHook generic_session_creator = nullptr;
    NexalSessionHook generic_session_deletor = nullptr;
    NexalSessionHook pre_destroy = nullptr;
    NexalSessionHook established = nullptr;
    const int32_t *tags = nullptr; // handler tags of its entities, ended by a negative value
};

// Fills a descriptor (the established handler becomes null); the descriptor,
// the type id and the name must be given. 0, or -1 with errno 4.
int nexal_init_entity_type(_NexalEntityType *type, int32_t type_id, const char *name, NexalEntityDemux demux,
                           NexalSessionHook creator, NexalSessionHook deletor, NexalSignalHook event_handler,
                           NexalSessionHook generic_creator, NexalSessionHook generic_deletor,
                           NexalSessionHook pre_destroy, const int32_t *tags);
