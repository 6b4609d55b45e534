// The library version over remote calls: every session answers the request,
// and nexal_get_peer_sdk_version asks the peer of a session.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/codec/dg.h"
#include "session/env/nexal_version.h"
#include "session/rpc/internal/nexal_rpc_internal.h"
#include "session/session/nexal_session_record.h"

static const int reply_body_size = 1024;

int nexal__answer_sdk_version(_NexalSession *session, _NexalDatagram *dg, void *)
{
    // A null datagram means the wait list is being destroyed, so there is nothing to answer, and 0
    // keeps the session.
    if (!dg)
        return 0;
    int version = 0, patch = 0, build = 0;
    const char *name = nullptr;
    const char *full = nullptr;
    nexal_get_sdk_version(&version, &patch, &build, &name, &full);
    char body[reply_body_size];
    _NexalDatagram reply;
    dg_init(&reply, session, DGTYPE_RPC_REPLY_SDK_VER, body, sizeof body);
    // The body has 1024 bytes for three numbers and both texts; when they do not fit, -1 is
    // returned and nothing is sent.
    if (dg_printf(&reply, "dddss", version, patch, build, name, full) != 0)
        return -1;
    // The send's result becomes the demultiplexer's result.
    return nexal_send_high_pri_datagram(session, &reply);
}

// The user's callback travels as the wait entry's argument.
static int handle_reply_get_ver(_NexalSession *session, _NexalDatagram *dg, void *arg)
{
    TD_DEBUG_LINE(0, "handle_reply_get_ver : %s dg=%p", session->name, static_cast<void *>(dg));
    if (!dg)
        return 0;
    // The wait is removed before the body is parsed, so one request calls the user's callback at
    // most once, even when the reply is malformed.
    nexal_rpc_del_wait_for_dg(session, DGTYPE_RPC_REPLY_SDK_VER);
    int32_t version = 0, patch = 0, build = 0;
    char *name = nullptr;
    char *full = nullptr;
    if (dg_scanf(dg, "dddss", &version, &patch, &build, &name, &full) != 0) {
        TD_DEBUG_LINE(0, "Bad DGTYPE_RPC_REPLY_SDK_VER datagram");
        return -1;
    }
    // This undoes the cast that nexal_get_peer_sdk_version made when it stored the callback as the
    // wait argument.
    auto callback = reinterpret_cast<NexalSdkVersionCallback>(arg);
    callback(session, version, patch, build, name, full);
    return 0;
}

int nexal_get_peer_sdk_version(_NexalSession *session, NexalSdkVersionCallback callback)
{
    if (!session || !callback)
        return -1;
    // The request is sent before the wait is registered; if registration then fails, -1 is
    // returned although the request has already gone out.
    if (nexal_send_simple_high_pri_datagram(session, DGTYPE_RPC_GET_SDK_VER, nullptr, 0) != 0)
        return -1;
    return nexal_rpc_wait_for_dg(session, DGTYPE_RPC_REPLY_SDK_VER, handle_reply_get_ver,
                                 reinterpret_cast<void *>(callback));
}
