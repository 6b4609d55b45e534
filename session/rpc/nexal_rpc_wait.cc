// A session's wait list of remote-call types.
#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/env/nexal_errno.h"
#include "session/rpc/internal/nexal_rpc_internal.h"
#include "session/session/nexal_session_record.h"

static bool is_rpc_type(int type)
{
    return type >= 0x100 && type <= 0x1FF;
}

int nexal_rpc_init_wait_list(_NexalSession *session)
{
    // calloc zeroes the count and the entries pointer, so the list starts empty and the first
    // realloc in nexal_rpc_wait_for_dg acts as a plain allocation.
    session->rpc = static_cast<NexalRpcWaitList *>(calloc(1, sizeof(NexalRpcWaitList)));
    if (!session->rpc) {
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return -1;
    }
    // Every session starts waiting for the version request; if this registration fails, the empty
    // list stays on the session.
    return nexal_rpc_wait_for_dg(session, DGTYPE_RPC_GET_SDK_VER, nexal__answer_sdk_version, nullptr);
}

int nexal_rpc_wait_for_dg(_NexalSession *session, int type, NexalRpcCallback callback, void *arg)
{
    if (!is_rpc_type(type)) {
        TD_DEBUG_LINE(0, "nexal_rpc_wait_for_dg: got non-rpc dgtype (0x%x)", type);
        return -1;
    }
    NexalRpcWaitList *list = session->rpc;
    // Deleting any earlier entry first makes this a replacement, so each type is in the list at
    // most once.
    nexal_rpc_del_wait_for_dg(session, type);
    auto *entries = static_cast<NexalRpcWait *>(
        realloc(list->entries, sizeof(NexalRpcWait) * static_cast<size_t>(list->count + 1)));
    if (!entries) {
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return -1;
    }
    list->entries = entries;
    // New entries go at the end, but deletion moves the last entry into the freed slot, so the
    // order of entries is not kept.
    list->entries[list->count++] = NexalRpcWait{type, callback, arg};
    return 0;
}

int nexal_rpc_del_wait_for_dg(_NexalSession *session, int type)
{
    NexalRpcWaitList *list = session->rpc;
    int i = 0;
    while (i < list->count && list->entries[i].type != type)
        i++;
    if (i == list->count)
        return -1;
    // For example, with entries A, B, C and B deleted, C moves into B's slot and the list becomes
    // A, C.
    list->entries[i] = list->entries[list->count - 1];
    if (--list->count == 0) {
        free(list->entries);
        list->entries = nullptr;
        return 0;
    }
    // Shrinking cannot fail in a way that matters: the larger block stays.
    auto *smaller = static_cast<NexalRpcWait *>(
        realloc(list->entries, sizeof(NexalRpcWait) * static_cast<size_t>(list->count)));
    if (smaller)
        list->entries = smaller;
    return 0;
}

void nexal_rpc_destroy_wait_list(_NexalSession *session)
{
    NexalRpcWaitList *list = session->rpc;
    if (!list)
        return;
    // The count is lowered before each call, so the entry being called is already out of the list
    // when its callback gets the null datagram.
    while (list->count > 0) {
        NexalRpcWait wait = list->entries[--list->count];
        wait.callback(session, nullptr, wait.arg);
    }
    free(list->entries);
    free(list);
    session->rpc = nullptr;
}
