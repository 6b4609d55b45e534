// The reactor: registration of equal objects, what each handler answer does,
// held events of suspended objects, events for missing objects, scheduled
// calls, iteration by class, tear-down, and events posted from many threads.
#include "runtime/worker/Reactor.h"
#include "support/int_pointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each entry is "key:data" in the order handlers ran, so tests compare whole vectors against an
// expected delivery order; SetUp clears it.
std::vector<std::string> g_handled;
// Incremented by ~Probe; the handler-answer and teardown tests count deletions made by the reactor
// through it.
int g_deleted_objects;
int g_deleted_events;
int g_missing;

// An object identified by its key; its handler logs the event and answers
// what it was told to.
class Probe : public RObject {
public:
    // With the default answer ROBJ_DONE, the reactor keeps the object registered and deletes the
    // event.
    Probe(int key, int answer = ROBJ_DONE) : key(key), answer(answer) {}
    ~Probe() override { g_deleted_objects++; }
    int signal_handler(REvent *event) override
    {
        // The event's data pointer carries a plain integer, so Probe 2 given data 3 logs "2:3".
        g_handled.push_back(std::to_string(key) + ":" +
                            std::to_string(reinterpret_cast<intptr_t>(event->data)));
        int a = answer;
        // A requeued event comes back once; it is done the second time.
        if (answer == ROBJ_REQUEUE)
            answer = ROBJ_DONE;
        return a;
    }
    // Equal keys hash alike, which compare below needs for equal objects to be found.
    unsigned int hash() override { return static_cast<unsigned int>(key); }
    // Equality is by key only, which is why regobj of a second Probe with key 1 fails and lookup
    // with it finds the first.
    int compare(RObject *other) override { return static_cast<Probe *>(other)->key == key; }
    // The address of class_id, not its value, identifies the class; RIterator filters on that
    // address.
    const void *_classID() override { return &class_id; }
    const char *className() override { return "Probe"; }

    static const char class_id;
    int key;
    int answer;
    int keep_on_teardown = 0;
    // Returning 0 makes the reactor's destruction leave the object alive, so the teardown test
    // deletes it itself.
    int destroy_handler() override { return !keep_on_teardown; }
};
const char Probe::class_id = 0;

class CountedEvent : public REvent {
public:
    CountedEvent(unsigned int rid, intptr_t v) : REvent(rid, reinterpret_cast<void *>(v)) {}
    ~CountedEvent() override { g_deleted_events++; }
    // The reactor calls this when the event's RID names no registered object.
    void robj_missing_handler() override { g_missing++; }
};

// Delivers what is queued now.
void Drain(Reactor &r)
{
    // poll(0) returns 0 after delivering something and 1 once nothing is queued, so this loops
    // until the queue is empty.
    while (r.poll(0) == 0) {
    }
}

class ReactorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_handled.clear();
        g_deleted_objects = g_deleted_events = g_missing = 0;
        ASSERT_TRUE(r.usable());
    }
    Reactor r;
};

TEST_F(ReactorTest, EqualObjectsAndLookups)
{
    auto *a = new Probe(1);
    // These stay on the stack and are never registered; they only serve as keys for lookups and
    // delobj.
    Probe twin(1), other(2);
    unsigned int rid = r.regobj(a);
    ASSERT_NE(rid, 0u);
    EXPECT_EQ(a->rid, rid);
    EXPECT_EQ(a->reactor, &r);
    // A duplicate by compare is refused with RID 0, and nothing is assigned to it.
    EXPECT_EQ(r.regobj(&twin), 0u);
    EXPECT_EQ(r.lookup(rid), a);
    EXPECT_EQ(r.lookup(&twin), a);
    EXPECT_EQ(r.lookup(&other), nullptr);
    EXPECT_EQ(r.NumObjects(), 1);
    // delobj with an equal object unregisters and returns the registered one without deleting it;
    // a second call finds nothing.
    EXPECT_EQ(r.delobj(&twin), a);
    EXPECT_EQ(r.delobj(&twin), nullptr);
    EXPECT_EQ(r.delobj(rid), nullptr);
    EXPECT_EQ(r.lookup(rid), nullptr);
    // suspend of an RID no longer registered fails with 0.
    EXPECT_EQ(r.suspend(rid), 0);
    // A new registration never reuses the RID.
    EXPECT_NE(r.regobj(a), rid);
}

TEST_F(ReactorTest, HandlerAnswers)
{
    struct Case {
        int answer;
        bool still_registered;
        int objects_deleted;
        int events_deleted;
    };
    // The answer 7 is not one of the named answers; the table expects it to act like ROBJ_DONE.
    const Case cases[] = {
        {ROBJ_DONE, true, 0, 1},        {7, true, 0, 1},
        {ROBJ_UNREGISTER, false, 0, 1}, {ROBJ_DELETE, false, 1, 1},
        {ROBJ_KEEP_EVENT, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        g_deleted_objects = g_deleted_events = 0;
        // Keys 100 + answer keep each case's Probe distinct from the others.
        auto *p = new Probe(100 + c.answer, c.answer);
        unsigned int rid = r.regobj(p);
        auto *event = new CountedEvent(rid, 1);
        ASSERT_EQ(r.signal(event), 1);
        EXPECT_EQ(r.NumEvents(), 1);
        EXPECT_EQ(r.poll(0), 0);
        EXPECT_EQ(r.lookup(rid) != nullptr, c.still_registered);
        EXPECT_EQ(g_deleted_objects, c.objects_deleted);
        EXPECT_EQ(g_deleted_events, c.events_deleted);
        // With ROBJ_KEEP_EVENT the reactor does not delete the event, so the test must.
        if (c.answer == ROBJ_KEEP_EVENT)
            delete event;
        // Objects left registered are removed and deleted here; after ROBJ_UNREGISTER the object
        // is the test's to delete; after ROBJ_DELETE the reactor already deleted it.
        if (c.still_registered)
            delete r.delobj(rid);
        else if (c.answer == ROBJ_UNREGISTER)
            delete p;
    }
}

// A requeued event comes back after the events queued behind it.
TEST_F(ReactorTest, RequeuedEventComesBackLast)
{
    // This Probe answers ROBJ_REQUEUE once, then ROBJ_DONE, so its event is delivered twice.
    unsigned int a = r.regobj(new Probe(1, ROBJ_REQUEUE));
    unsigned int b = r.regobj(new Probe(2));
    r.signal(a, int_ptr(1));
    r.signal(b, int_ptr(2));
    r.signal(b, int_ptr(3));
    Drain(r);
    EXPECT_EQ(g_handled, (std::vector<std::string>{"1:1", "2:2", "2:3", "1:1"}));
}

TEST_F(ReactorTest, SuspendedObjectGetsHeldEventsInOrder)
{
    unsigned int a = r.regobj(new Probe(1));
    unsigned int b = r.regobj(new Probe(2));
    // suspend returns 1 for a registered RID; events for a suspended object are held rather than
    // delivered.
    EXPECT_EQ(r.suspend(a), 1);
    r.signal(a, int_ptr(1));
    r.signal(b, int_ptr(2));
    r.signal(a, int_ptr(3));
    Drain(r);
    EXPECT_EQ(g_handled, (std::vector<std::string>{"2:2"}));
    r.signal(b, int_ptr(4));
    EXPECT_EQ(r.resume(a), 1);
    Drain(r);
    // The event for b signalled before the resume is delivered first; a's held events then follow
    // in the order they were signalled.
    EXPECT_EQ(g_handled, (std::vector<std::string>{"2:2", "2:4", "1:1", "1:3"}));
    // Unregistering a suspended object discards what it held.
    r.suspend(b);
    // This event is held by the suspended b and never delivered; delobj must delete it, giving the
    // count of 1.
    r.signal(new CountedEvent(b, 5));
    Drain(r);
    delete r.delobj(b);
    EXPECT_EQ(g_deleted_events, 1);
}

TEST_F(ReactorTest, EventForMissingObject)
{
    // No object in this fresh reactor has RID 12345.
    r.signal(new CountedEvent(12345, 1));
    EXPECT_EQ(r.poll(0), 0);
    EXPECT_EQ(g_missing, 1);
    EXPECT_EQ(g_deleted_events, 1);
    // With the missing object's event gone, the queue is empty and poll reports 1.
    EXPECT_EQ(r.poll(0), 1);
}

TEST_F(ReactorTest, MainloopModes)
{
    // With no object registered, mainloop(1) returns 2; once stopped it returns 3, as the C
    // wrapper does with mode 2.
    EXPECT_EQ(r.mainloop(1), 2);
    r.regobj(new Probe(1));
    r.stop_mainloop();
    EXPECT_EQ(r.IsStopped(), 1);
    EXPECT_EQ(r.mainloop(1), 3);
    EXPECT_EQ(Reactor_mainloop(&r, 2), 3);
}

TEST_F(ReactorTest, ScheduledCallsRunOnceInThePollingThread)
{
    // Statics let the captureless lambda convert to the plain function pointer SchedFuncCall
    // takes.
    static int calls;
    static std::thread::id where;
    calls = 0;
    auto fn = [](void *) {
        calls++;
        where = std::this_thread::get_id();
    };
    EXPECT_EQ(SchedFuncCall(&r, fn, int_ptr(1)), 1);
    // A pending call with the same function and data is not queued again; different data makes a
    // new call.
    EXPECT_EQ(SchedFuncCall(&r, fn, int_ptr(1)), 0);
    EXPECT_EQ(SchedFuncCall(&r, fn, int_ptr(2)), 1);
    std::thread poller([&] { Drain(r); });
    std::thread::id poller_id = poller.get_id();
    poller.join();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(where, poller_id);
    // Scheduled calls leave no object registered after they run.
    EXPECT_EQ(r.NumObjects(), 0);
    // Once run, the same call can be queued again.
    EXPECT_EQ(SchedFuncCall(&r, fn, int_ptr(1)), 1);
    Drain(r);
    EXPECT_EQ(calls, 3);
}

TEST_F(ReactorTest, IteratorSkipsObjectsUnregisteredMeanwhile)
{
    unsigned int rids[3];
    for (int i = 0; i < 3; ++i)
        rids[i] = r.regobj(new Probe(i));
    // A plain RObject has a different class identity, so the Probe iterator skips it.
    auto *plain = new RObject;
    r.regobj(plain);
    RIterator it(&r, &Probe::class_id);
    // Unregistered after the iterator was made; next still never returns it.
    delete r.delobj(rids[1]);
    std::vector<int> keys;
    while (RObject *o = it.next())
        keys.push_back(static_cast<Probe *>(o)->key);
    EXPECT_EQ(keys, (std::vector<int>{0, 2}));
    // At the end it rewinds.
    ASSERT_NE(it.next(), nullptr);
    // No object's class identity is the reactor's address, so this iterator matches nothing.
    RIterator none(&r, &r);
    EXPECT_EQ(none.next(), nullptr);
}

TEST(ReactorTeardown, DeletesObjectsThatAllowItAndQueuedEvents)
{
    // No fixture here, so the counters are reset by hand.
    g_deleted_objects = g_deleted_events = 0;
    Probe *kept = new Probe(1);
    kept->keep_on_teardown = 1;
    {
        Reactor r;
        unsigned int rid = r.regobj(new Probe(2));
        r.regobj(kept);
        // Both events are held by the suspended object; the poll delivers neither, and the
        // reactor's destruction must delete both.
        r.suspend(rid);
        r.signal(new CountedEvent(rid, 1));
        r.poll(0);
        r.signal(new CountedEvent(rid, 2));
    }
    // Only Probe 2 is deleted, because kept's destroy_handler returns 0.
    EXPECT_EQ(g_deleted_objects, 1);
    EXPECT_EQ(g_deleted_events, 2);
    delete kept;
}

// Many threads post; one loop thread delivers every event exactly once.
TEST(ReactorThreads, EventsFromManyThreadsDeliveredOnce)
{
    constexpr int kThreads = 6, kEach = 1000;
    // Static, so the local class's handler can reach it without a capture; it is only read after
    // the loop thread is joined.
    static std::vector<std::atomic<int>> seen(kThreads * kEach);
    for (auto &s : seen)
        s = 0;
    class Counter : public RObject {
        int signal_handler(REvent *event) override
        {
            seen[reinterpret_cast<intptr_t>(event->data)]++;
            return ROBJ_DONE;
        }
    };
    Reactor r;
    auto *counter = new Counter;
    unsigned int rid = r.regobj(counter);
    // mainloop(2) runs until stopped and then returns 3.
    std::thread loop([&] { EXPECT_EQ(r.mainloop(2), 3); });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_EQ(r.signal(rid, int_ptr(t * kEach + i)), 1);
        });
    for (auto &t : posters)
        t.join();
    // The stop call goes last, so every event before it has been delivered
    // when the loop returns.
    ASSERT_EQ(SchedFuncCall(
                  &r, [](void *p) { static_cast<Reactor *>(p)->stop_mainloop(); }, &r),
              1);
    // The scheduled stop_mainloop runs in the loop thread, after every event posted before it.
    loop.join();
    for (int v = 0; v < kThreads * kEach; ++v)
        ASSERT_EQ(seen[v].load(), 1) << v;
}

} // namespace
