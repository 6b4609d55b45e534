// The policy queries of the secure channel: a connection and the names
// exchanged on it become policy queries; the answer loses every method the
// SIC handle cannot run, and a method is chosen from it. Method names
// handed out are copies of at most 256 characters in an array the caller
// frees with free_methods_array. Ports are in network order.
#pragma once

#include <cstdint>

#include "base/container/lst.h"
#include "runtime/conn/fwasync.h"
#include "sic/handle/sic_handle.h"
#include "sic/peer/fwpeer.h"

// Converts a peer's name before it is queried: (connection, the other name
// of the query, the name, output buffer, its size, user data) → 0 converted
// (the output holds the new name), 1 no conversion (try the next), 2 fatal
// error; anything else tries the next silently.
typedef int (*SicNameConvFunc)(FwConn *conn, const char *other, const char *name, char *out, int size,
                               void *user);

// An element of the handle's plug-in list.
struct SicNameConvPlugin {
    SicNameConvFunc func;
    void *user;
};

// Server side, for a peer that sent its names: the allowed methods in the
// policy's order for (own name, client's name); 0, or -1.
int policy_query(SicHandle *handle, FwConn *conn, const char *src, const char *dst, uint16_t port,
                 const char *service, int *count, char ***names);
// Server side, for an old peer that sent no names: the destination is the
// connection's peer address, then, when the SIC setting
// SIC_BC_CLAIMED_ADDRS allows it, each address of the peer record; the
// first that draws more than "deny" answers. 0 or -1.
int bc_policy_query(SicHandle *handle, FwConn *conn, const char *src, FwPeer *peer, uint16_t port,
                    const char *service, int *count, char ***names, int ctx_id);
// Client side: the method-table name of the first own method, in the
// policy's order, that the server offered; none when there is none.
const char *policy_choose(SicHandle *handle, FwConn *conn, const char *own, const char *server, uint16_t port,
                          const char *service, int n_offered, char **offered, int ctx_id);
// Client side for an old peer; the peer tried by its addresses as above.
const char *bc_policy_choose(SicHandle *handle, FwConn *conn, const char *own, FwPeer *peer, uint16_t port,
                             const char *service, int n_offered, char **offered, int ctx_id);
// 1 when the peer, on this host, may skip authentication for the service
// ("local_ipcheck" in the policy's answer), 0 when not, -1 on error. The
// client asks as outbound, the server as inbound.
int fwd_client_localservice(SicHandle *handle, FwConn *conn, uint16_t port, const char *service);
int fwd_server_localservice(SicHandle *handle, FwConn *conn, uint16_t port, const char *service);

// Runs the plug-ins on a name into out (the name itself when none
// converts it); 0, or -1 on a fatal plug-in error.
int sicnames_conversion_plugins(SicHandle *handle, FwConn *conn, const char *other, const char *name,
                                char *out, int size);
// Enters a plug-in first in the handle's list; the list's first node, or
// null.
lst_node_t *sicnames_conversion_plugins_add(SicHandle *handle, SicNameConvFunc func, void *user);
