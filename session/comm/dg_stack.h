// A first-in first-out queue of datagram copies (the name is historical).
// Each element is one heap block: a copy of the datagram record, the link to
// the next element and a copy of the body right behind them.
#pragma once

#include <cstdint>

struct _NexalDatagram;
struct NexalDgNode;

struct dg_stack {
    NexalDgNode *head;
    NexalDgNode *tail;
    int32_t count;
    int64_t bytes; // header and body bytes of every element
};

// Copies the datagram in at the tail; 0, or -1 (nexal_errno 12).
int dg_stack_push(dg_stack *stack, const _NexalDatagram *dg);
// Takes the head out; the caller frees it with free(). Null when empty.
_NexalDatagram *dg_stack_pull(dg_stack *stack);
// The head, still queued; null when empty.
_NexalDatagram *dg_stack_top(dg_stack *stack);
bool dg_stack_is_empty(const dg_stack *stack);
// Pulls and frees everything.
void dg_stack_destroy(dg_stack *stack);
