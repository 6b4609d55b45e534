// The record of a session, for the code of the session layer and the layers
// built on it. Made by nexal_new_session (or by a create-session datagram on
// the server side), released by nexal_destroy_session.
#pragma once

#include <cstdint>

#include "session/session/nexal_session.h"
#include "session/timer/nexal_timer.h"

struct NexalRpcWaitList;
struct NexalPingPeer;

// Session flags.
enum : uint8_t {
    NEXAL_SESSION_CLOSED = 0x1,
    NEXAL_SESSION_READ_SUSPENDED = 0x2,
    NEXAL_SESSION_PEER_GONE = 0x4,
    NEXAL_SESSION_NO_PEER_NEEDED = 0x8,
    NEXAL_SESSION_ON_VOID_COMM = 0x10,
    NEXAL_SESSION_STARTED = 0x20, // the user's start handler was reached
    NEXAL_SESSION_CREATED = 0x40, // the entity type's creator was reached
};

// Ping state bits.
enum : uint8_t { NEXAL_PING_OUTSTANDING = 1 };

// "SESSION ID:" and the id, with its NUL.
constexpr int NEXAL_SESSION_NAME_SIZE = 28;

struct _NexalSession {
    uint32_t id; // the client's from the id counter, the server's from the create datagram
    char name[NEXAL_SESSION_NAME_SIZE];
    _NexalEnv *env;
    _NexalComm *comm;
    void *state; // the entity type's per-session data
    int32_t end_reason;
    // The result of the demultiplexer that ended the session when it was a
    // failure (neither 0 nor 1); 0 when the session did not end that way.
    int32_t demux_failure;
    uint8_t flags;
    NexalRpcWaitList *rpc;
    void *opaque; // the application's
    uint8_t ping_flags;
    uint32_t last_ping_id;
    NexalPingPeer *pending_ping;
    int32_t keep_alive_interval; // ms, 0 none
    uint8_t generic;
    int32_t timeout; // ms, 0 none
    NexalTimeoutHandler timeout_handler;
    uint8_t signal_disabled; // 1: the entity type's event handler is not called
};
