// Remote-call datagrams go to the callback waiting for their type; one that
// nobody waits for is answered "unsupported".
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/codec/dg.h"
#include "session/rpc/nexal_rpc.h"
#include "session/session/nexal_session_record.h"

// "d": the type nobody waited for.
static const int unsupported_body_size = 4;

int nexal_rpc_demultiplex(_NexalSession *session, _NexalDatagram *dg, int *result)
{
    *result = 0;
    int type = dg_get_datagram_type(dg);
    if (type < 0x100 || type > 0x1FF)
        return 0;
    if (type == DGTYPE_RPC_UNSUPPORTED) {
        int32_t refused = 0;
        dg_scanf(dg, "d", &refused);
        TD_DEBUG_LINE(0, "nexal_rpc_demultiplex: %s:Peer does not wait for dgtype %x",
                      session ? session->name : "SESSION is NULL", refused);
        return 1;
    }
    NexalRpcWaitList *list = session->rpc;
    for (int i = 0; list && i < list->count; i++) {
        if (list->entries[i].type != type)
            continue;
        // The callback may change the list; it runs on a copy of its entry.
        NexalRpcWait wait = list->entries[i];
        TD_DEBUG_LINE(0, "nexal_rpc_demultiplex : type=%x", type);
        *result = wait.callback(session, dg, wait.arg);
        return 1;
    }
    char body[unsupported_body_size];
    _NexalDatagram answer;
    dg_init(&answer, session, DGTYPE_RPC_UNSUPPORTED, body, sizeof body);
    dg_printf(&answer, "d", type);
    if (nexal_send_high_pri_datagram(session, &answer) != 0)
        *result = -1;
    return 1;
}
