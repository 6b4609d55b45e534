// A blocking queue of opaque items with time-outs: any thread adds at either
// end, any thread polls. The queue releases the items it still holds, through
// the function given at creation, when it is flushed or destroyed.
#pragma once

struct lst_t;
struct MtMutex;
struct MtEvent;

typedef void (*WQueueRelease)(void *item);

struct WQueue {
    lst_t *items;
    MtMutex *mutex;
    MtEvent *event; // signalled while items may be waiting
    WQueueRelease release;
};

// Null when the queue cannot be made.
WQueue *WQueueCreate(WQueueRelease release);
// 1 when added, 0 on failure; one waiter wakes.
int WQueueInsert(WQueue *q, void *item);
int WQueueInsertFront(WQueue *q, void *item);
// 0 with the first item in *item; 1 when ms milliseconds passed without
// one; -1 when the wait failed. ms = -1 waits without limit.
int WQueuePoll(WQueue *q, int ms, void **item);
// Takes every entry equal to item out, unreleased (the caller holds the
// item); the number taken out, 0 also on a lock failure.
int WQueueDelete(WQueue *q, void *item);
// The number of items; -1 for a null queue.
int WQueueLength(WQueue *q);
void WQueueFlush(WQueue *q);
void WQueueDestroy(WQueue *q);
