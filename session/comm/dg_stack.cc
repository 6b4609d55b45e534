// The queue of datagram copies a connection could not send at once.
#include "session/comm/dg_stack.h"

#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/codec/dg.h"
#include "session/env/nexal_errno.h"

// The record comes first, so the block is freed through the record's address.
struct NexalDgNode {
    // The record is the first member, so the node and &node->dg share one address; this lets
    // dg_stack_destroy free what dg_stack_pull returns.
    _NexalDatagram dg;
    NexalDgNode *next;
};

int dg_stack_push(dg_stack *stack, const _NexalDatagram *dg)
{
    TD_DEBUG_LINE(0, "pushing dgtype=%x len=%d to list=%p", dg_get_datagram_type(dg), dg->length,
                  static_cast<void *>(stack));
    size_t length = static_cast<size_t>(dg->length);
    // One allocation holds the node and then length body bytes; node + 1 is the first byte after
    // the node, where the body copy goes.
    auto *node = static_cast<NexalDgNode *>(malloc(sizeof(NexalDgNode) + length));
    if (!node) {
        TD_DEBUG_LINE(0, "dg_stack_push:Unable to allocate memory");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return -1;
    }
    // After the record is copied whole, the body pointer is moved to the block's own copy, and
    // capacity, cursor and grow_step are reset for that copy.
    node->dg = *dg;
    node->dg.body = reinterpret_cast<char *>(node + 1);
    node->dg.capacity = dg->length;
    node->dg.cursor = 0;
    node->dg.grow_step = 0;
    if (length > 0)
        memcpy(node->dg.body, dg->body, length);
    node->next = nullptr;
    if (stack->tail)
        stack->tail->next = node;
    else
        stack->head = node;
    stack->tail = node;
    stack->count++;
    // Header and body are counted, so a 100-byte body adds 112; dg_stack_pull subtracts the same
    // amount.
    stack->bytes += DG_HEADER_LEN + dg->length;
    return 0;
}

_NexalDatagram *dg_stack_pull(dg_stack *stack)
{
    NexalDgNode *node = stack->head;
    if (!node)
        return nullptr;
    stack->head = node->next;
    // The tail is cleared with the last element, so the next push sets head again.
    if (!stack->head)
        stack->tail = nullptr;
    stack->count--;
    stack->bytes -= DG_HEADER_LEN + node->dg.length;
    TD_DEBUG_LINE(0, "pulling dgtype=%x len=%d to list=%p", dg_get_datagram_type(&node->dg), node->dg.length,
                  static_cast<void *>(stack));
    // The node stays allocated, and only the caller's free() releases it.
    return &node->dg;
}

_NexalDatagram *dg_stack_top(dg_stack *stack)
{
    return stack->head ? &stack->head->dg : nullptr;
}

bool dg_stack_is_empty(const dg_stack *stack)
{
    return stack->head == nullptr;
}

void dg_stack_destroy(dg_stack *stack)
{
    while (_NexalDatagram *dg = dg_stack_pull(stack))
        free(dg);
}
