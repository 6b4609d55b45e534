// The record of an entity, for the code of the session layer and the layers
// built on it. Made by nexal_init_entity, released by nexal_destroy_entity.
#pragma once

#include <cstdint>

#include "session/entity/nexal_entity.h"

struct hv_hash;
struct _NexalComm;
struct SicServer;
struct NexalSicRule;

// Type handler slots: slot i holds the value of the type's i-th tag.
constexpr int NEXAL_ENTITY_TYPE_HOOKS = 20;
// Policy rules the secure channel may add for one entity.
constexpr int NEXAL_ENTITY_SIC_RULES = 9;
// Default size of a connection's buffers.
constexpr int32_t NEXAL_DEFAULT_CONN_BUF_SIZE = 0x400000;

// Entity flags.
enum : uint8_t {
    NEXAL_ENTITY_DESTROYING = 1,
    NEXAL_ENTITY_COMM_PER_SESSION = 2,
    NEXAL_ENTITY_SERVER_RUNNING = 4,
};

// Listen flags.
enum : uint32_t { NEXAL_LISTEN_MEM_EVENTS_FLAG = 1 };

struct _NexalEntity {
    _NexalEnv *env;
    uint32_t id;        // from the environment's id counter
    char *name;         // owned; the section of its configuration keys
    uint32_t ip;        // IPv4, network order
    uint16_t port;      // network order
    uint16_t auth_port; // network order
    int32_t auth_type;  // as given; normalised per connection by nexal_get_auth_type
    int32_t listen_fd;  // listening socket of the server side, -1 when none
    _NexalEntityType *type;
    NexalSessionHook session_start;
    NexalSessionHook session_end;
    NexalSessionHook session_established;
    NexalSessionHook generic_session_start;
    NexalSessionHook generic_session_end;
    NexalSignalHook signal_handler;
    NexalAuthFailureHandler auth_failure;
    NexalCtxDecisionFunc ctx_decision;
    NexalTypeHook type_hooks[NEXAL_ENTITY_TYPE_HOOKS];
    hv_hash *comms;                // connection key -> _NexalComm
    _NexalComm *void_comm;         // made on first use
    int32_t max_sessions_per_comm; // 0 or -1: no limit
    int32_t queue_size_limit;      // datagrams a congested connection may queue
    uint8_t flags;
    SicServer *sic_server; // listener of the authenticated port
    char *sic_name;        // owned, at most 255 characters, or null
    char *sic_service;     // owned; default the type's name
    uint32_t listen_flags;
    int32_t mem_event_id; // application event of in-memory connections, 0 when none
    int32_t sic_rule_count;
    NexalSicRule *sic_rules[NEXAL_ENTITY_SIC_RULES];
    int32_t ctx_decision_state; // 1, 2 or 3
    int32_t sic_rule_arg;       // rule direction: 0 both, 1 inbound only, 2 outbound only
    int32_t conn_buf_size;
    int32_t no_nagle;
};
