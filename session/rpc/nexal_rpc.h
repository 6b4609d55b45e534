// Remote calls: datagram types 256 to 511. Each session keeps a wait list of
// the call types it expects, each with a callback; a received call nobody
// waits for is answered "unsupported". Every session starts waiting for the
// version request, so any peer can ask any session for the library version.
#pragma once

#include <cstdint>

struct _NexalSession;
struct _NexalDatagram;

enum : int {
    DGTYPE_RPC_UNSUPPORTED = 0x100,   // "d": the type nobody waited for
    DGTYPE_RPC_GET_SDK_VER = 0x10a,   // empty
    DGTYPE_RPC_REPLY_SDK_VER = 0x10b, // "dddss": version, patch, build, name, full text
};

// Called with each awaited datagram, and once with a null datagram when the
// wait list is destroyed; the result is a demultiplexer result (0 keeps the
// session).
typedef int (*NexalRpcCallback)(_NexalSession *session, _NexalDatagram *dg, void *arg);
// The peer's library version.
typedef void (*NexalSdkVersionCallback)(_NexalSession *session, int version, int patch, int build,
                                        const char *name, const char *full_text);

struct NexalRpcWait {
    int32_t type;
    NexalRpcCallback callback;
    void *arg;
};

struct NexalRpcWaitList {
    int32_t count;
    NexalRpcWait *entries;
};

// Makes the session's list with the answer to the version request; 0 or -1.
int nexal_rpc_init_wait_list(_NexalSession *session);
// Registers (or replaces) the wait for one type (high byte 1); 0 or -1.
int nexal_rpc_wait_for_dg(_NexalSession *session, int type, NexalRpcCallback callback, void *arg);
// -1 when nothing waits for the type.
int nexal_rpc_del_wait_for_dg(_NexalSession *session, int type);
// Calls every waiting callback once without a datagram, last entry first,
// and frees the list.
void nexal_rpc_destroy_wait_list(_NexalSession *session);
// 0 when the datagram is no remote call; else 1 with the demultiplexer
// result in *result.
int nexal_rpc_demultiplex(_NexalSession *session, _NexalDatagram *dg, int *result);
// Asks the peer for its library version; 0, or -1 when the request could not
// be sent or registered.
int nexal_get_peer_sdk_version(_NexalSession *session, NexalSdkVersionCallback callback);
