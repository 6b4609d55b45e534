// The prefetch list's operations and the calling thread's list. In
// multi-thread mode each thread has its own list in thread-local storage,
// destroyed at the thread's exit; the process's list is destroyed at exit.
#include <cstdlib>

#include "crypto/util/hvcrypto_mt.h"
#include "runtime/loop/events.h"
#include "runtime/thread/tls.h"
#include "trust/prefetch/fwPrefetchCRL.h"
#include "trust/prefetch/internal/prefetch_int.h"
#include "trust/revoke/fwFetchCRL.h"

void op_elm::Clean()
{
    if (search_ == nullptr)
        return;
    // Without a default environment nothing can be scheduled, and making
    // one here (at exit, say) would only leak it.
    if (g_env != nullptr)
        T_event_desched_e(g_env, CRL_prefetch, search_);
    delete static_cast<fwCRL_asearch *>(search_->opaque);
    delete search_;
    search_ = nullptr;
}

void CRLCache_List::Append(elm *element)
{
    element->next = nullptr;
    if (tail_ != nullptr)
        tail_->next = element;
    else
        head_ = element;
    tail_ = element;
    ++count_;
}

int CRLCache_List::Remove(const void *data)
{
    elm *before = nullptr;
    for (elm *e = head_; e != nullptr; before = e, e = e->next) {
        if (e->Data() != data)
            continue;
        if (before != nullptr)
            before->next = e->next;
        else
            head_ = e->next;
        if (tail_ == e)
            tail_ = before;
        if (cursor_ == e)
            cursor_ = e->next;
        delete e;
        if (--count_ == 0)
            head_ = tail_ = cursor_ = nullptr;
        return 1;
    }
    return 0;
}

void CRLCache_List::Validate()
{
    elm *before = nullptr;
    int kept = 0;
    for (elm *e = head_; e != nullptr;) {
        elm *next = e->next;
        if (e->Data() == nullptr) {
            if (before != nullptr)
                before->next = next;
            else
                head_ = next;
            delete e;
        } else {
            before = e;
            ++kept;
        }
        e = next;
    }
    tail_ = before;
    count_ = kept;
    cursor_ = head_;
}

void CRLCache_List::Clear()
{
    // Cleaning a search may not reach back into this list, but unlink
    // first so that the list is consistent whatever Clean does.
    elm *e = head_;
    head_ = tail_ = cursor_ = nullptr;
    count_ = 0;
    while (e != nullptr) {
        elm *next = e->next;
        e->Clean();
        delete e;
        e = next;
    }
}

namespace {

struct ThreadPrefetch {
    CRLCache_List *list;
};

TlsKey *prefetch_key = nullptr;

ThreadPrefetch *thread_prefetch()
{
    return static_cast<ThreadPrefetch *>(__get_TlsVal(&prefetch_key, sizeof(ThreadPrefetch), nullptr));
}

// The thread-exit call is given the list itself: it may run after the
// thread's block of thread-local storage is gone.
int destroy_at_thread_exit(void *list)
{
    delete static_cast<CRLCache_List *>(list);
    return 0;
}

void destroy_at_exit()
{
    fwPrefetch__destroy_list();
}

} // namespace

CRLCache_List *fwPrefetch__list()
{
    ThreadPrefetch *block = thread_prefetch();
    if (block == nullptr)
        return nullptr;
    if (block->list == nullptr) {
        block->list = new CRLCache_List;
        // A thread's list goes at the thread's exit (registered only while
        // several threads run); the list of the thread that ends the
        // process goes at exit.
        hvcrypto_tls_sched_on_exit(destroy_at_thread_exit, block->list);
        static bool at_exit = (atexit(destroy_at_exit), true);
        (void)at_exit;
    }
    return block->list;
}

void fwPrefetch__destroy_list()
{
    ThreadPrefetch *block = thread_prefetch();
    if (block == nullptr || block->list == nullptr)
        return;
    CRLCache_List *list = block->list;
    block->list = nullptr;
    hvcrypto_tls_desched_on_exit(destroy_at_thread_exit, list);
    delete list;
}
