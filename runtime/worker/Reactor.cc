// The reactor's registry: a table from RID to the object's record, a hash of
// the objects themselves (to find equal objects), and per class the list of
// its RIDs. One mutex guards all three and the events held for suspended
// objects; the event queue has its own.
#include "runtime/worker/Reactor.h"

#include <new>

#include "base/container/hash.h"
#include "base/container/idtable.h"
#include "base/container/lst.h"
#include "runtime/thread/mt_mutex.h"
#include "runtime/worker/internal/reactor_ctx.h"
#include "runtime/worker/internal/robj_hash.h"
#include "runtime/worker/internal/worker_log.h"
#include "runtime/worker/wqueue.h"

// Hashes by the object's own virtual hash(); the extra hash argument is ignored.
static unsigned int robj_hash(const void *key, intptr_t)
{
    return static_cast<RObject *>(const_cast<void *>(key))->hash();
}

// Returns 0 for a match, 1 otherwise. The class keys are checked first, so compare() only ever
// sees an object of its own class.
static int robj_cmp(const void *stored, const void *searched, intptr_t)
{
    auto *a = static_cast<RObject *>(const_cast<void *>(stored));
    auto *b = static_cast<RObject *>(const_cast<void *>(searched));
    return a->_classID() == b->_classID() && a->compare(b) ? 0 : 1;
}

// Class keys are addresses of each class's class_id, so their pointer value is hashed as a single
// word.
static unsigned int class_hash(const void *key, intptr_t)
{
    return reactor__hash_words({reinterpret_cast<uintptr_t>(key)});
}

// Class keys match only when they are the same address.
static int class_cmp(const void *stored, const void *searched, intptr_t)
{
    return stored != searched;
}

// Set as the objects hash's key destructor only during teardown. An object is deleted only when
// its destroy_handler() answers nonzero; otherwise it is left to its owner.
static void release_object(void *key)
{
    auto *obj = static_cast<RObject *>(key);
    if (obj->destroy_handler())
        delete obj;
}

static void release_class_list(void *list)
{
    lst_destroy(static_cast<lst_t *>(list));
}

// Also the queue's release function (see the constructor). The event decides through
// destroy_handler() whether it is deleted.
void reactor__release_event(void *item)
{
    auto *event = static_cast<REvent *>(item);
    if (event->destroy_handler())
        delete event;
}

// Drains the list front to back, releasing each event, then destroys the list itself.
void reactor__release_events(lst_t *events)
{
    void *event;
    while (lst_remove_at_start(events, &event))
        reactor__release_event(event);
    lst_destroy(events);
}

Reactor::Reactor()
{
    mutex_ = MtMutexCreate(nullptr);
    objects_ = hash_create_with_destr(256, robj_hash, robj_cmp, nullptr, nullptr, 0);
    classes_ = hash_create_with_destr(64, class_hash, class_cmp, nullptr, nullptr, 0);
    rids_ = uniq_id_create_table(100);
    WQueue *queue = WQueueCreate(reactor__release_event);
    // If any part fails, every part made so far is freed and queue_ stays null. usable() tests
    // only queue_, so such a reactor refuses every later call.
    if (!mutex_ || !objects_ || !classes_ || !rids_ || !queue) {
        WORKER_DEBUG(0, "Reactor::Reactor: cannot make the mutex, the hashes, the RID table or the queue");
        MtMutexDestroy(mutex_);
        hash_destroy(objects_);
        hash_destroy(classes_);
        uniq_id_destroy_table(rids_);
        WQueueDestroy(queue);
        mutex_ = nullptr;
        objects_ = classes_ = nullptr;
        rids_ = nullptr;
        return;
    }
    // Only the objects hash gets a resize mode; the class hash keeps its initial size.
    static const HashResizeMode grow = {1 << 20, 1, 3, 4, 2, nullptr};
    hash_set_dynamic_size(objects_, &grow);
    // queue_ is set last, so a non-null queue_ implies that every other part exists.
    queue_ = queue;
}

Reactor::~Reactor()
{
    // An unusable reactor already freed its parts in the constructor.
    if (!usable())
        return;
    uint32_t rid = 0;
    void *ctx;
    // First frees each RID record and the events held for it. Then the objects hash is destroyed
    // with release_object as key destructor, and the class hash with each RID list as value
    // destructor.
    while (uniq_id_iterate(rids_, rid, &rid, &ctx)) {
        auto *c = static_cast<RObjectCTX *>(ctx);
        reactor__release_events(c->held);
        delete c;
    }
    uniq_id_destroy_table(rids_);
    hash_set_destr(objects_, nullptr, release_object);
    hash_destroy(objects_);
    hash_set_destr(classes_, release_class_list, nullptr);
    hash_destroy(classes_);
    WQueueDestroy(queue_);
    MtMutexDestroy(mutex_);
}

unsigned int Reactor::regobj(RObject *obj)
{
    // Four steps happen under the lock: record, RID, object hash, class list. Each failure undoes
    // the earlier steps before unlocking.
    if (!usable() || !obj || MtMutexLock(mutex_) != 0)
        return 0;
    unsigned int rid = 0;
    auto *ctx = new (std::nothrow) RObjectCTX{0, obj, nullptr, nullptr};
    if (ctx) {
        rid = uniq_id_add_object(rids_, ctx);
        // When the table is full, it is enlarged once and the add is retried once.
        if (rid == 0 && uniq_id_increase_table(rids_, 2) == 0)
            rid = uniq_id_add_object(rids_, ctx);
    }
    if (rid == 0) {
        MtMutexUnLock(mutex_);
        WORKER_DEBUG(0, "Reactor::regobj: no room for the object's record");
        delete ctx;
        return 0;
    }
    // An equal object registered already keeps its place.
    hashent **link = hash_find_hashent(objects_, obj);
    // The slot link found by the lookup is reused for the insert. A non-null *link means an equal
    // object already holds that slot.
    if (*link || !hash_insert_at(objects_, obj, obj, link)) {
        uniq_id_del_object(rids_, rid);
        MtMutexUnLock(mutex_);
        WORKER_DEBUG(0, "Reactor::regobj: an equal object is registered, or no memory");
        delete ctx;
        return 0;
    }
    const void *key = obj->_classID();
    auto *list = static_cast<lst_t *>(hash_lookup(classes_, key));
    bool new_list = !list;
    if (new_list)
        list = lst_create();
    // The class list stores the RID, turned into a pointer, not the object. This lets RIterator
    // recheck each RID later.
    ctx->class_node = list ? lst_append(list, nullptr, reactor__rid_pointer(rid)) : nullptr;
    if (!ctx->class_node || (new_list && !hash_insert(classes_, const_cast<void *>(key), list))) {
        // When the list was new, destroying it also drops the node. When it existed already, only
        // this node is removed.
        if (ctx->class_node && new_list)
            lst_destroy(list);
        else if (ctx->class_node)
            lst_delete(list, ctx->class_node);
        hash_delete(objects_, obj);
        uniq_id_del_object(rids_, rid);
        MtMutexUnLock(mutex_);
        WORKER_DEBUG(0, "Reactor::regobj: no memory for the class list");
        delete ctx;
        return 0;
    }
    // rid and reactor are set only once every step has succeeded, still under the lock.
    obj->rid = rid;
    obj->reactor = this;
    MtMutexUnLock(mutex_);
    return rid;
}

RObject *Reactor::unregister_locked(unsigned int rid, lst_t **held)
{
    auto *ctx = static_cast<RObjectCTX *>(uniq_id_del_object(rids_, rid));
    if (!ctx)
        return nullptr;
    RObject *obj = ctx->obj;
    // A failed hash delete is only logged. The record is already gone, so unregistration goes on.
    if (!hash_delete(objects_, obj)) {
        REACTOR_TOPIC(1, "Reactor::deregister_object: failed to delete object 0x%p from hash. ",
                      static_cast<void *>(obj));
        REACTOR_TOPIC(
            1, "Reactor::deregister_object: There may be a bug in object's hash or compared fucntions");
    }
    lst_delete(static_cast<lst_t *>(hash_lookup(classes_, obj->_classID())), ctx->class_node);
    *held = ctx->held;
    delete ctx;
    return obj;
}

RObjectCTX *Reactor::record_locked(unsigned int rid)
{
    return static_cast<RObjectCTX *>(uniq_id_get_object(rids_, rid));
}

RObject *Reactor::delobj(unsigned int rid)
{
    if (!usable() || MtMutexLock(mutex_) != 0)
        return nullptr;
    lst_t *held = nullptr;
    RObject *obj = unregister_locked(rid, &held);
    MtMutexUnLock(mutex_);
    // Released after unlocking. A null list means the RID was unknown or nothing was held.
    reactor__release_events(held);
    return obj;
}

RObject *Reactor::delobj(RObject *probe)
{
    if (!usable() || !probe || MtMutexLock(mutex_) != 0)
        return nullptr;
    // The lookup and the unregistration share one lock hold, so the found object cannot be removed
    // by another thread in between.
    auto *found = static_cast<RObject *>(hash_lookup(objects_, probe));
    lst_t *held = nullptr;
    RObject *obj = found ? unregister_locked(found->rid, &held) : nullptr;
    MtMutexUnLock(mutex_);
    reactor__release_events(held);
    return obj;
}

RObject *Reactor::lookup(unsigned int rid)
{
    if (!usable() || MtMutexLock(mutex_) != 0)
        return nullptr;
    RObjectCTX *ctx = record_locked(rid);
    // The pointer is returned after unlocking, so nothing here stops another thread from
    // unregistering the object meanwhile.
    RObject *obj = ctx ? ctx->obj : nullptr;
    MtMutexUnLock(mutex_);
    return obj;
}

RObject *Reactor::lookup(RObject *probe)
{
    if (!usable() || !probe || MtMutexLock(mutex_) != 0)
        return nullptr;
    auto *obj = static_cast<RObject *>(hash_lookup(objects_, probe));
    MtMutexUnLock(mutex_);
    return obj;
}

int Reactor::suspend(unsigned int rid)
{
    if (!usable() || MtMutexLock(mutex_) != 0)
        return 0;
    RObjectCTX *ctx = record_locked(rid);
    // This only marks the record; suspending twice is harmless. It answers 1 for any known RID.
    if (ctx)
        ctx->suspended = 1;
    MtMutexUnLock(mutex_);
    return ctx ? 1 : 0;
}

int Reactor::resume(unsigned int rid)
{
    if (!usable() || MtMutexLock(mutex_) != 0)
        return 0;
    RObjectCTX *ctx = record_locked(rid);
    // A known RID that is not suspended answers 1 and does nothing.
    if (ctx && ctx->suspended) {
        ctx->suspended = 0;
        void *event;
        // Held events go to the end of the queue in their held order, behind events queued
        // already. An event that cannot be queued is released.
        while (lst_remove_at_start(ctx->held, &event)) {
            if (!WQueueInsert(queue_, event)) {
                WORKER_DEBUG(0, "Reactor::resume: cannot queue a held event for RID %u; dropped", rid);
                reactor__release_event(event);
            }
        }
    }
    MtMutexUnLock(mutex_);
    return ctx ? 1 : 0;
}

int Reactor::signal(REvent *event)
{
    // On 0 the caller still owns the event.
    if (!usable() || !event || !WQueueInsert(queue_, event)) {
        WORKER_DEBUG(0, "Reactor::signal: cannot queue the event");
        return 0;
    }
    return 1;
}

int Reactor::signal(unsigned int rid, void *data)
{
    auto *event = new (std::nothrow) REvent(rid, data);
    if (!event) {
        WORKER_DEBUG(0, "Reactor::signal: no memory for the event");
        return 0;
    }
    // Only the event made here is deleted on failure; data stays the caller's.
    if (!signal(event)) {
        delete event;
        return 0;
    }
    return 1;
}

int Reactor::NumObjects()
{
    if (!usable() || MtMutexLock(mutex_) != 0)
        return 0;
    // The hash holds one entry per registered object, so this is the registration count.
    int n = hash_nelements(objects_);
    MtMutexUnLock(mutex_);
    return n;
}

int Reactor::NumEvents()
{
    // Counts only queued events, not the ones held for suspended objects. The queue has its own
    // lock, so the registry mutex is not taken.
    return usable() ? WQueueLength(queue_) : 0;
}
