// The reactor: a thread-safe dispatcher. Objects (RObject) are registered in
// it under a number, the RID; events (REvent) addressed to a RID are queued
// from any thread, and the thread that runs the reactor's loop delivers each
// event to its object's signal_handler. The reactor's lock is never held
// while a handler runs, so handlers may register, unregister and signal.
//
// Objects that another thread may still look up are deleted in the
// reactor's thread (SchedFuncCall), never by the thread that unregistered
// them while the loop runs.
#pragma once

#include <atomic>
#include <cstdint>

struct MtMutex;
struct hv_hash;
struct lst_t;
struct uniq_id_table_t;
struct WQueue;
struct RObjectCTX;
class Reactor;
class REvent;

// What signal_handler answers, and what the reactor then does.
enum : int {
    ROBJ_UNREGISTER = -1, // unregister the object; it is not deleted
    ROBJ_DELETE = -2,     // unregister and delete the object
    ROBJ_DONE = 0,        // (and any other value) the event is done
    ROBJ_KEEP_EVENT = 1,  // the handler keeps the event
    ROBJ_REQUEUE = 2,     // the event goes back to the end of the queue
};

// The base of registered objects. Two objects are the same registration
// when their _classID() and compare() agree; hash() must then agree too and
// must not change while the object is registered.
class RObject {
public:
    RObject() = default;
    virtual ~RObject();
    RObject(const RObject &) = delete;
    RObject &operator=(const RObject &) = delete;

    // Base: ROBJ_DELETE.
    virtual int signal_handler(REvent *event);
    // Nonzero lets the reactor delete the object when it is torn down.
    virtual int destroy_handler();
    // Base: the object's address.
    virtual unsigned int hash();
    // Nonzero when `other` (of the same class) is the same registration;
    // base: identity.
    virtual int compare(RObject *other);
    // The class key: the address of the class's static class_id.
    virtual const void *_classID();
    virtual const char *className();
    virtual int classVer();

    static const char class_id;

    unsigned int rid = 0; // 0 until registered
    Reactor *reactor = nullptr;
};

// The base of events: the addressed RID and an opaque pointer.
class REvent {
public:
    REvent(unsigned int rid, void *data) : rid(rid), data(data) {}
    virtual ~REvent();
    REvent(const REvent &) = delete;
    REvent &operator=(const REvent &) = delete;

    // Called when no object has the RID; the base does nothing.
    virtual void robj_missing_handler();
    // Nonzero: the event is deleted after delivery.
    virtual int destroy_handler();

    unsigned int rid;
    void *data;
};

class Reactor {
public:
    // A reactor whose parts cannot all be made is unusable (usable() is
    // false) and refuses every call; Reactor_create reports it with null.
    Reactor();
    ~Reactor();
    Reactor(const Reactor &) = delete;
    Reactor &operator=(const Reactor &) = delete;
    bool usable() const { return queue_ != nullptr; }

    // The new RID, or 0 when an equal object is registered or memory runs
    // out. Sets the object's rid and reactor.
    unsigned int regobj(RObject *obj);
    // Unregisters and returns the object (the caller owns it), or null.
    RObject *delobj(unsigned int rid);
    // The same for the registered object equal to the probe: a lookup and
    // its unregistration in one step, so no other thread can unregister and
    // delete the object in between.
    RObject *delobj(RObject *probe);
    RObject *lookup(unsigned int rid);
    // The registered object equal to the probe, or null.
    RObject *lookup(RObject *probe);
    // Events for a suspended object are held and, on resume, queued again
    // in their order. 1 when the RID is known, else 0.
    int suspend(unsigned int rid);
    int resume(unsigned int rid);
    // 1 when queued; the reactor then owns the event.
    int signal(REvent *event);
    int signal(unsigned int rid, void *data);

    // Delivers one event, waiting up to ms milliseconds for it (-1: no
    // limit): 0 when one was handled, 1 on time-out, -1 when the wait failed.
    int poll(int ms);
    // Polls until stopped (3). Mode 1 also returns 2 as soon as no object is
    // registered; a failed wait returns 1.
    int mainloop(int mode);
    // The stopped flag is never cleared again; a loop waiting for an event
    // notices it after the next event.
    void stop_mainloop();
    int IsStopped();
    int NumObjects();
    int NumEvents();

private:
    friend class RIterator;
    // With the mutex held: takes the RID's record out of the registry and
    // hands its held events to *held; the object, or null.
    RObject *unregister_locked(unsigned int rid, lst_t **held);
    RObjectCTX *record_locked(unsigned int rid);

    MtMutex *mutex_ = nullptr;
    hv_hash *objects_ = nullptr; // object -> object
    hv_hash *classes_ = nullptr; // class key -> list of RIDs
    uniq_id_table_t *rids_ = nullptr;
    WQueue *queue_ = nullptr;
    std::atomic<bool> stopped_{false};
};

// Walks the objects of one class that are registered when it is made: next()
// returns the next one still registered, and at the end rewinds and returns
// null.
class RIterator {
public:
    RIterator(Reactor *reactor, const void *class_key);
    virtual ~RIterator();
    RIterator(const RIterator &) = delete;
    RIterator &operator=(const RIterator &) = delete;
    RObject *next();

protected:
    Reactor *reactor_;
    unsigned int *rids_ = nullptr;
    int count_ = 0;
    int pos_ = 0;
};

// Runs function(data) once in the reactor's thread. 1 when queued; 0 when
// not, notably while an equal call (same function and data) is pending.
typedef void (*SchedFunc)(void *data);
int SchedFuncCall(Reactor *reactor, SchedFunc function, void *data);

// The same for callers that do not use the classes.
Reactor *Reactor_create();
void Reactor_destroy(Reactor *reactor);
int Reactor_poll(Reactor *reactor, int ms);
int Reactor_mainloop(Reactor *reactor, int mode);
void Reactor_stop_mainloop(Reactor *reactor);
int Reactor_IsStopped(Reactor *reactor);
int Reactor_NumObjects(Reactor *reactor);
int Reactor_NumEvents(Reactor *reactor);
