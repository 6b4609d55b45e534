// The address exchange of old peers: peers that send no SIC names tell each
// other their IPv4 addresses instead, and the policy identifies the peer by
// them. It runs as a nested handler that returns to its caller's handler in
// the return state the caller gave.
#pragma once

#include <cstdint>

#include "runtime/conn/fwasync.h"

// Highest version that exchanges nothing: the peer's address is read from
// the socket.
constexpr uint32_t SIC_NAMES_FROM_SOCKET_MAX = 0x1FFFFFFF;
// Highest version that sends one address as a bare 4-byte integer.
constexpr uint32_t SIC_NAMES_SINGLE_MAX = 0x30000002;
// Most addresses taken from a peer.
constexpr int SIC_NAMES_MAX_ADDRS = 1024;

// conn_exchange_names_ex without an opaque.
int conn_exchange_names(FwConn *conn, int return_state);
// Starts the exchange by the connection's version: pushes the handler and
// runs its first step (its result), or, for a very old peer, stores the
// socket's peer address and sets the return state (1). opaque, when it
// points at a non-zero int, makes the handler send only 127.0.0.2. On
// failure SIC error 144 and -1.
int conn_exchange_names_ex(FwConn *conn, int return_state, int *opaque);
// The nested handler.
int exchange_names_handler(FwConn *conn, void *data, int len);
// Sets the one own address (network order) sent instead of the host's
// interface addresses; 0 unsets it. 0.
int sic_set_my_name(uint32_t addr);
