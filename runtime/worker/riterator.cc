// Iteration over the objects of one class: the RIDs are copied when the
// iterator is made, and each is looked up again when its turn comes, so
// objects unregistered meanwhile are skipped.
#include <cstdlib>

#include "base/container/hash.h"
#include "base/container/lst.h"
#include "runtime/thread/mt_mutex.h"
#include "runtime/worker/Reactor.h"
#include "runtime/worker/internal/robj_hash.h"
#include "runtime/worker/internal/worker_log.h"

RIterator::RIterator(Reactor *reactor, const void *class_key) : reactor_(reactor)
{
    if (!reactor->usable() || MtMutexLock(reactor->mutex_) != 0)
        return;
    auto *list = static_cast<lst_t *>(hash_lookup(reactor->classes_, class_key));
    int n = lst_nelements(list);
    if (n > 0)
        rids_ = static_cast<unsigned int *>(malloc(sizeof(unsigned int) * static_cast<size_t>(n)));
    if (rids_) {
        void *rid;
        for (lst_node_t *node = lst_iterate(list, nullptr, &rid); node; node = lst_iterate(list, node, &rid))
            rids_[count_++] = reactor__pointer_rid(rid);
    } else if (n > 0) {
        WORKER_DEBUG(0, "RIterator::RIterator: no memory for %d RIDs", n);
    }
    MtMutexUnLock(reactor->mutex_);
}

RIterator::~RIterator()
{
    free(rids_);
}

RObject *RIterator::next()
{
    while (pos_ < count_) {
        if (RObject *obj = reactor_->lookup(rids_[pos_++]))
            return obj;
    }
    pos_ = 0;
    return nullptr;
}
