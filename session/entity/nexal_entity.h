// Entities: one end of a conversation of an entity type, the local client or
// the description of a peer server, made from a tag list with the handlers
// the application wants called and, for a peer, its address, ports and
// authentication type.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "session/entity/nexal_entity_type.h"

struct _NexalEnv;
struct _NexalEntity;
struct NexalConnInfo;

// Tags of nexal_init_entity, each followed by one value unless marked; the
// list ends with 0. Any other tag must be one of the entity type's tags: its
// value (a function cast to NexalTypeHook) goes to the matching slot.
enum : int32_t {
    NEXAL_SESSION_START_HANDLER = 0x10006,         // NexalSessionHook; non-zero ends the session
    NEXAL_SESSION_END_HANDLER = 0x10007,           // NexalSessionHook
    NEXAL_SIGNAL_HANDLER = 0x10008,                // NexalSignalHook
    NEXAL_SESSION_ESTABLISHED_HANDLER = 0x10009,   // NexalSessionHook
    NEXAL_GENERIC_SESSION_START_HANDLER = 0x1000a, // NexalSessionHook
    NEXAL_GENERIC_SESSION_END_HANDLER = 0x1000b,   // NexalSessionHook
    NEXAL_CTX_DECISION_FUNC = 0x1000c,             // NexalCtxDecisionFunc
    NEXAL_ENTITY_NAME = -3,                        // const char *, copied
    NEXAL_SERVER_PORT = -4,                        // int port, network order in the low 16 bits
    NEXAL_SERVER_IP = -5,                          // uint32_t IPv4 address, network order
    NEXAL_SERVER_AUTH_PORT = -6,                   // int port, network order in the low 16 bits
    NEXAL_SERVER_AUTH_TYPE = -7,                   // int authentication type
    NEXAL_COMM_PER_SESSION = -9,                   // no value: a connection per session
    NEXAL_MAX_SESSIONS_PER_COMM = -11,             // int; 1 also means a connection per session
    NEXAL_ENTITY_SIC_NAME = -12,                   // const char *, copied; null or "" for none
    NEXAL_ENTITY_SERVICE = -13,                    // const char * SIC service name, copied
    NEXAL_AUTH_FAILURE_HANDLER = -14,              // NexalAuthFailureHandler
    NEXAL_LISTEN_MEM_EVENTS = -15,                 // no value
    NEXAL_CTX_DECISION_STATE = -16,                // int 1, 2 or 3
    NEXAL_SIC_RULE_ARG = -17,                      // int, passed to the secure channel's rules
    NEXAL_CONN_BUF_SIZE = -18,                     // int
    NEXAL_NO_NAGLE = -19,                          // no value
    NEXAL_QUEUE_SIZE_LIMIT = -100,                 // int
};

// Called when an incoming authenticated connection fails its handshake.
typedef void (*NexalAuthFailureHandler)(_NexalEntity *entity, uint32_t peer_ip, int sic_errno,
                                        const char *sic_errmsg);
// Chooses the SIC identity (context id) that serves an incoming authenticated
// connection; 0 on success.
typedef int (*NexalCtxDecisionFunc)(_NexalEntity *entity, NexalConnInfo *info, int *ctx_id);
// A handler of one of the entity type's tags, kept as a plain function
// pointer; the type's module casts it back to its real type.
typedef void (*NexalTypeHook)();

// A new entity of the type in the environment, or null (errno 10 for a tag
// the entity and its type do not know, 12 when memory runs out).
_NexalEntity *nexal_init_entity(_NexalEnv *env, _NexalEntityType *type, ...);
_NexalEntity *nexal_v_init_entity(_NexalEnv *env, _NexalEntityType *type, va_list ap);
// Destroys the entity with its connections; null is allowed.
void nexal_destroy_entity(_NexalEntity *entity);

_NexalEnv *nexal_get_entity_env(_NexalEntity *entity);
uint32_t nexal_get_entity_id(_NexalEntity *entity);
const char *nexal_get_entity_name(_NexalEntity *entity);
// The address of the type handler slot idx (0 to 19), or null.
NexalTypeHook *nexal_get_entity_hook_by_idx(_NexalEntity *entity, int idx);
// Passes the signal to every session of every connection of the entity whose
// signal handling is enabled (through the entity type's event handler).
void nexal_entity_notify(_NexalEntity *entity, int signo);
// Maps the signal codes 0x20001, 0x20002 and 0x20003 to 0x21201, 0x21203 and
// 0x21202; any other code is returned as it is.
int nexal_hvd_signals_mapper(int code);

// Stops the server side of the entity when it runs; always 0.
int nexal_stop_server(_NexalEntity *entity);
// Stops listening on the entity's ports.
void nexal_unlisten_to_port(_NexalEntity *entity);
