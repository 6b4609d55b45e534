/*
 * Starts, tracks and joins threads through per-thread records kept under the layer's thread key,
 * and runs each thread's registered exit calls when it leaves. A record is reference-counted under
 * the internal mutex: a started thread's record begins at two, one for the thread and one for the
 * creator's handle, and is freed when the last reference is dropped by MtThreadFree or by the
 * thread's exit. Exit calls are either user functions or releases of per-thread key values, and
 * they run last-first from MtThreadExit, _MtThreadSpecCleanup or the key destructor.
 */
#include "runtime/thread/mt_thread.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/os/internal/rt_debug.h"
#include "runtime/thread/internal/mt_join.h"
#include "runtime/thread/internal/mt_layer.h"
#include "runtime/thread/mt_mutex.h"

// The exit-call array grows by this many entries at a time: the first registration takes capacity
// from 0 to 100, and the 101st takes it to 200.
static const int kExitCallChunk = 100;

static MtThread *current_record()
{
    MtLayer &l = mt__layer_ready();
    if (!l.have_thread_key)
        return nullptr;
    return static_cast<MtThread *>(pthread_getspecific(l.thread_key));
}

static void set_current_record(MtThread *rec)
{
    MtLayer &l = mt__layer_ready();
    if (l.have_thread_key)
        pthread_setspecific(l.thread_key, rec);
}

static MtThread *new_record(int refs)
{
    MtThread *rec = static_cast<MtThread *>(calloc(1, sizeof(MtThread)));
    if (rec == nullptr)
        return nullptr;
    rec->refs = refs;
    rec->tid = pthread_self();
    return rec;
}

// The calling thread's record, made with one reference (the thread's own)
// when it has none.
static MtThread *own_record()
{
    MtThread *rec = current_record();
    if (rec != nullptr)
        return rec;
    if (!mt__layer_ready().have_thread_key)
        return nullptr;
    rec = new_record(1);
    if (rec != nullptr)
        set_current_record(rec);
    return rec;
}

static void drop_reference(MtThread *rec)
{
    MtIntMutexLock();
    // The count changes under the internal mutex because the creator's MtThreadFree and the
    // thread's own exit can race; whichever takes it to zero frees the call list and the record.
    int left = --rec->refs;
    MtIntMutexUnLock();
    if (left > 0)
        return;
    free(rec->calls);
    free(rec);
}

static bool same_call(const MtExitCall &c, MtExitFunc fn, void (*release)(void *), void *arg)
{
    return c.fn == fn && c.release == release && c.arg == arg;
}

static int add_exit_call(MtExitFunc fn, void (*release)(void *), void *arg, pthread_key_t key)
{
    MtThread *rec = own_record();
    if (rec == nullptr)
        return -1;
    // Registering the same fn, release and arg again returns 0 without adding an entry; the key is
    // not compared.
    for (int i = 0; i < rec->used; ++i) {
        if (same_call(rec->calls[i], fn, release, arg))
            return 0;
    }
    if (rec->used == rec->capacity) {
        size_t bigger = static_cast<size_t>(rec->capacity) + kExitCallChunk;
        void *grown = realloc(rec->calls, bigger * sizeof(MtExitCall));
        if (grown == nullptr)
            return -1;
        rec->calls = static_cast<MtExitCall *>(grown);
        rec->capacity = static_cast<int>(bigger);
    }
    rec->calls[rec->used++] = MtExitCall{fn, release, arg, key};
    return 0;
}

static int remove_exit_call(MtExitFunc fn, void (*release)(void *), void *arg)
{
    MtThread *rec = current_record();
    if (rec == nullptr)
        return -1;
    for (int i = 0; i < rec->used; ++i) {
        // Matches are cleared in place rather than removed, so other entries keep their indices
        // while run_exit_calls may be walking the list. Cleared slots are skipped, and with no
        // record for the thread the call returns -1.
        if (same_call(rec->calls[i], fn, release, arg))
            rec->calls[i] = MtExitCall{nullptr, nullptr, nullptr, 0};
    }
    return 0;
}

// Runs the exit calls from the last to the first. The list is looked at
// again after every call, since a call may add or withdraw entries; each
// entry is cleared before it runs, so none runs twice.
static void run_exit_calls(MtThread *rec)
{
    for (;;) {
        int i = rec->used - 1;
        // The backward scan passes over cleared slots and over entries whose release is
        // ThreadHandlerKeyDestructor, so those entries are never run from here.
        while (i >= 0 && rec->calls[i].fn == nullptr &&
               (rec->calls[i].release == nullptr || rec->calls[i].release == ThreadHandlerKeyDestructor)) {
            --i;
        }
        if (i < 0)
            break;
        MtExitCall call = rec->calls[i];
        rec->calls[i] = MtExitCall{nullptr, nullptr, nullptr, 0};
        if (call.fn != nullptr) {
            call.fn(call.arg);
        } else {
            // The key must not keep pointing at the released block: a later use
            // of the per-thread value would reach freed memory, and a thread
            // that ends through pthread_exit would release it a second time.
            if (pthread_getspecific(call.key) == call.arg)
                pthread_setspecific(call.key, nullptr);
            call.release(call.arg);
        }
    }
    // Afterwards the list is emptied, so a later registration on the same record starts a fresh
    // array.
    free(rec->calls);
    rec->calls = nullptr;
    rec->capacity = 0;
    rec->used = 0;
}

int mt__thread_sched_release(pthread_key_t key, void (*release)(void *), void *arg)
{
    // The key is stored with the release so that run_exit_calls can clear the key's value before
    // releasing it.
    return add_exit_call(nullptr, release, arg, key);
}

void mt__thread_desched_release(void (*release)(void *), void *arg)
{
    remove_exit_call(nullptr, release, arg);
}

bool mt__is_main_thread()
{
    return pthread_equal(pthread_self(), mt__layer_ready().main_thread_id);
}

int MtThreadSchedOnExit(MtExitFunc fn, void *arg)
{
    return add_exit_call(fn, nullptr, arg, 0);
}

int MtThreadDeSchedOnExit(MtExitFunc fn, void *arg)
{
    return remove_exit_call(fn, nullptr, arg);
}

// pthread calls this at thread end for a thread whose key still holds a record, which means one
// that did not leave through MtThreadExit. Clearing the value afterwards keeps pthread from
// calling the destructor again for this key.
void ThreadHandlerKeyDestructor(void *record)
{
    MtThread *rec = static_cast<MtThread *>(record);
    // The value is back in place while the calls run, so they still find
    // their thread's record.
    set_current_record(rec);
    run_exit_calls(rec);
    set_current_record(nullptr);
    drop_reference(rec);
}

void _MtThreadSpecCleanup()
{
    MtThread *rec = current_record();
    if (rec == nullptr)
        return;
    run_exit_calls(rec);
    set_current_record(nullptr);
    drop_reference(rec);
}

void MtThreadExit(int value)
{
    MtThread *rec = current_record();
    if (rec != nullptr) {
        // The exit value is stored before the thread drops its reference, so a joiner holding the
        // other reference reads it after the join. Clearing the key keeps the key destructor from
        // running the calls a second time.
        rec->exit_value = value;
        run_exit_calls(rec);
        set_current_record(nullptr);
        drop_reference(rec);
    }
    pthread_exit(nullptr);
}

namespace {
// Heap block passed to the new thread, which copies fn and arg and then frees it.
struct StartBlock {
    MtThreadFunc fn;
    void *arg;
    MtThread *rec;
    int apply_nice;
    int nice;
};
} // namespace

static void *thread_start(void *p)
{
    StartBlock *start = static_cast<StartBlock *>(p);
    MtThreadFunc fn = start->fn;
    void *arg = start->arg;
    // Without a thread key the new thread returns at once without calling fn.
    if (!mt__layer_ready().have_thread_key) {
        free(start);
        return nullptr;
    }
    set_current_record(start->rec);
    // The nice value is applied from inside the new thread, because setpriority with its gettid id
    // affects only that thread.
    if (start->apply_nice)
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), start->nice);
    free(start);
    // fn's return value becomes the record's exit value; MtThreadExit does not return.
    MtThreadExit(fn(arg));
}

static int system_policy(int policy)
{
    if (policy == MT_POLICY_FIFO)
        return SCHED_FIFO;
    if (policy == MT_POLICY_RR)
        return SCHED_RR;
    return SCHED_OTHER;
}

static int layer_policy(int policy)
{
    if (policy == SCHED_FIFO)
        return MT_POLICY_FIFO;
    if (policy == SCHED_RR)
        return MT_POLICY_RR;
    return MT_POLICY_OTHER;
}

// The priority the flags ask for under a policy; `current` when they ask
// for none.
static int wanted_priority(int flags, int given, int policy, int current)
{
    int lo = sched_get_priority_min(policy);
    int hi = sched_get_priority_max(policy);
    // An out-of-range explicit priority falls back to the policy's minimum. PRIO takes precedence
    // over PRIO_MAX, which takes precedence over PRIO_MIN. Under SCHED_OTHER on Linux, min and max
    // are both 0, so every request yields 0.
    if (flags & MT_SCHED_PRIO)
        return (given < lo || given > hi) ? lo : given;
    if (flags & MT_SCHED_PRIO_MAX)
        return hi;
    if (flags & MT_SCHED_PRIO_MIN)
        return lo;
    return current;
}

static bool wanted_nice(int flags, int given, int *nice)
{
    // An explicit NICE wins; otherwise NICE_MAX maps to 19 and NICE_MIN to -20, the two ends of
    // the nice range.
    if (flags & MT_SCHED_NICE) {
        *nice = given;
    } else if (flags & MT_SCHED_NICE_MAX) {
        *nice = 19;
    } else if (flags & MT_SCHED_NICE_MIN) {
        *nice = -20;
    } else {
        return false;
    }
    return true;
}

static const int kPrioBits = MT_SCHED_PRIO | MT_SCHED_PRIO_MIN | MT_SCHED_PRIO_MAX;

static void apply_attr(pthread_attr_t *pa, const MtThreadAttr *attr, StartBlock *start)
{
    int flags = attr->flags;
    // A stack size of 0 counts as not given.
    if ((flags & MT_SCHED_STACK) && attr->stack_size != 0) {
        pthread_attr_setstacksize(pa, static_cast<size_t>(attr->stack_size));
    }
    if (flags & MT_SCHED_SCOPE) {
        // A scope of exactly 1 selects process scope and anything else selects system scope;
        // likewise, an inherit of 1 selects explicit scheduling and anything else inherited.
        pthread_attr_setscope(pa, attr->scope == 1 ? PTHREAD_SCOPE_PROCESS : PTHREAD_SCOPE_SYSTEM);
    }
    if (flags & MT_SCHED_INHERIT) {
        pthread_attr_setinheritsched(pa, attr->inherit == 1 ? PTHREAD_EXPLICIT_SCHED : PTHREAD_INHERIT_SCHED);
    }
    int policy = (flags & MT_SCHED_POLICY) ? system_policy(attr->policy) : SCHED_OTHER;
    if (flags & MT_SCHED_POLICY)
        pthread_attr_setschedpolicy(pa, policy);
    // A priority is set when a priority flag is present or when a real-time policy is requested,
    // since those policies need one in their range; with no priority flag the policy's minimum is
    // used.
    if ((flags & kPrioBits) || ((flags & MT_SCHED_POLICY) && policy != SCHED_OTHER)) {
        struct sched_param sp;
        memset(&sp, 0, sizeof(sp));
        sp.sched_priority = wanted_priority(flags, attr->priority, policy, sched_get_priority_min(policy));
        pthread_attr_setschedparam(pa, &sp);
    }
    // Nice cannot be set through pthread attributes, so it travels in the start block for the new
    // thread to apply.
    start->apply_nice = wanted_nice(flags, attr->nice, &start->nice) ? 1 : 0;
}

MtThread *MtThreadCreateEx2(MtThreadFunc fn, void *arg, int detached, const MtThreadAttr *attr)
{
    pthread_attr_t pa;
    if (pthread_attr_init(&pa) != 0)
        return nullptr;
    // Only a detached value of exactly 1 makes the thread detached.
    pthread_attr_setdetachstate(&pa, detached == 1 ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
    // The record starts with two references: one for the new thread and one for the handle
    // returned to the caller.
    MtThread *rec = new_record(2);
    StartBlock *start = static_cast<StartBlock *>(calloc(1, sizeof(StartBlock)));
    if (rec == nullptr || start == nullptr) {
        pthread_attr_destroy(&pa);
        free(rec);
        free(start);
        return nullptr;
    }
    if (attr != nullptr)
        apply_attr(&pa, attr, start);
    start->fn = fn;
    start->arg = arg;
    start->rec = rec;
    rec->joinable = detached == 1 ? 0 : 1;
    int rc = pthread_create(&rec->tid, &pa, thread_start, start);
    pthread_attr_destroy(&pa);
    if (rc != 0) {
        RT_DEBUG(
            0,
            "MtThreadCreateEx: pthread_create() failed. ERROR=%d, look in errno.h for this specific failure",
            rc);
        // The thread never started, so both blocks are freed here rather than by thread_start and
        // drop_reference.
        free(rec);
        free(start);
        return nullptr;
    }
    return rec;
}

MtThread *MtThreadCreateEx(MtThreadFunc fn, void *arg, int detached)
{
    return MtThreadCreateEx2(fn, arg, detached, nullptr);
}

MtThread *MtThreadCreate(MtThreadFunc fn, void *arg)
{
    // Threads from this call are detached, so claim_join rejects their handles.
    return MtThreadCreateEx(fn, arg, 1);
}

static const MtJoinCalls system_join_calls = {pthread_join, pthread_tryjoin_np};
// Joins go through this table; Mt__SetJoinCalls replaces it, and passing null restores the pthread
// calls.
static const MtJoinCalls *join_calls = &system_join_calls;

void Mt__SetJoinCalls(const MtJoinCalls *calls)
{
    join_calls = calls != nullptr ? calls : &system_join_calls;
}

// Claims the right to join: only a thread started joinable by this layer,
// and only once, so a detached or already joined thread is never passed to
// pthread_join.
static bool claim_join(MtThread *t)
{
    // joined is set before the join is attempted, so after a failed join later calls still return
    // -1.
    return t != nullptr && t->joinable && !__atomic_exchange_n(&t->joined, 1, __ATOMIC_ACQ_REL);
}

int MtThreadJoin(MtThread *t, int *value)
{
    if (!claim_join(t))
        return -1;
    // The value comes from the record, not from pthread_join, because thread_start ends through
    // pthread_exit(nullptr).
    if (join_calls->join(t->tid, nullptr) != 0)
        return -1;
    if (value != nullptr)
        *value = t->exit_value;
    return 0;
}

static long long monotonic_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic time is used so that wall-clock changes do not move the deadline.
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Joins a thread only when it has already ended: 1 joined, 0 still running,
// -1 failure (a detached or already joined thread, or a failed join).
static int join_if_finished(MtThread *t, int *value)
{
    if (t == nullptr || !t->joinable || __atomic_load_n(&t->joined, __ATOMIC_ACQUIRE))
        return -1;
    int rc = join_calls->tryjoin(t->tid, nullptr);
    if (rc == EBUSY)
        return 0;
    if (rc != 0)
        return -1;
    __atomic_store_n(&t->joined, 1, __ATOMIC_RELEASE);
    if (value != nullptr)
        *value = t->exit_value;
    return 1;
}

// Polls each pending thread with a non-blocking join, sleeping up to a second between rounds. With
// all set, it returns 0 once every thread is joined, storing each value in values[i]; otherwise it
// returns the index of the first finished thread with its value in values[0]. A timeout or any
// failure returns -1, and ms below 0 waits without limit. Example: ms 2500 sleeps 1000, 1000 and
// 500, then the fourth pass finds no time left.
int MtThreadMultiJoin(MtThread **threads, int count, int *values, int ms, int all)
{
    if (threads == nullptr || count <= 0)
        return -1;
    MtThread **pending = static_cast<MtThread **>(malloc(sizeof(MtThread *) * static_cast<size_t>(count)));
    if (pending == nullptr)
        return -1;
    // A copy is used so that joined entries can be nulled without altering the caller's array.
    memcpy(pending, threads, sizeof(MtThread *) * static_cast<size_t>(count));
    long long deadline = ms < 0 ? -1 : monotonic_ms() + ms;
    int result = -1;
    for (;;) {
        int left = 0;
        bool failed = false;
        for (int i = 0; i < count && !failed; ++i) {
            if (pending[i] == nullptr)
                continue;
            int *slot = values == nullptr ? nullptr : (all ? &values[i] : &values[0]);
            int rc = join_if_finished(pending[i], slot);
            // One failing thread ends the whole call with -1; threads already joined in this call
            // stay joined.
            if (rc < 0) {
                failed = true;
            } else if (rc == 0) {
                ++left;
            } else if (!all) {
                result = i;
                break;
            } else {
                pending[i] = nullptr;
            }
        }
        if (failed || result >= 0)
            break;
        if (all && left == 0) {
            result = 0;
            break;
        }
        long long wait_ms = 1000;
        if (deadline >= 0) {
            long long remaining = deadline - monotonic_ms();
            if (remaining <= 0)
                break;
            if (remaining < wait_ms)
                wait_ms = remaining;
        }
        struct timespec ts = {static_cast<time_t>(wait_ms / 1000),
                              static_cast<long>((wait_ms % 1000) * 1000000)};
        nanosleep(&ts, nullptr);
    }
    free(pending);
    return result;
}

void MtThreadFree(MtThread *t)
{
    // This drops only the caller's reference; it neither stops nor detaches the thread.
    if (t != nullptr)
        drop_reference(t);
}

MtThread *MtThreadSelf()
{
    MtThread *rec = current_record();
    if (rec == nullptr) {
        if (!mt__layer_ready().have_thread_key)
            return nullptr;
        // A thread not started by this layer gets a record with two references: its own, dropped
        // when it exits, and the returned one. Each later call adds a reference, so every result
        // needs its own MtThreadFree. Since joinable stays 0 from calloc, such records cannot be
        // joined.
        rec = new_record(2);
        if (rec != nullptr)
            set_current_record(rec);
        return rec;
    }
    MtIntMutexLock();
    rec->refs++;
    MtIntMutexUnLock();
    return rec;
}

pthread_t MtThreadGetId()
{
    return pthread_self();
}

pthread_t _MtThreadGetId()
{
    return pthread_self();
}

void MtThreadYield()
{
    sched_yield();
}

int __MtThreadSendSignal(MtThread *t, int sig)
{
    // Returns pthread_kill's error number, or -1 for a null handle.
    return t == nullptr ? -1 : pthread_kill(t->tid, sig);
}

int MtThreadGetSched(MtSchedParams *p)
{
    if (p == nullptr)
        return -1;
    int policy;
    struct sched_param sp;
    if (pthread_getschedparam(pthread_self(), &policy, &sp) != 0)
        return -2;
    p->policy = layer_policy(policy);
    p->flags = MT_SCHED_POLICY;
    p->priority = sp.sched_priority;
    p->flags |= MT_SCHED_PRIO;
    // Nice is reported only under SCHED_OTHER. Because getpriority can legitimately return -1,
    // errno is cleared first to tell a failure from a nice of -1.
    if (policy == SCHED_OTHER) {
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        if (errno != 0)
            return -6;
        p->nice = nice;
        p->flags |= MT_SCHED_NICE;
    }
    return 0;
}

int MtThreadSetSched(const MtSchedParams *p)
{
    if (p == nullptr)
        return -1;
    // With no flags set, nothing is read or changed.
    if (p->flags == 0)
        return 0;
    int policy;
    struct sched_param sp;
    if (pthread_getschedparam(pthread_self(), &policy, &sp) != 0)
        return -2;
    if (p->flags & MT_SCHED_POLICY)
        policy = system_policy(p->policy);
    // Without a priority flag the current priority is kept, and the policy and priority are
    // applied together in one call.
    sp.sched_priority = wanted_priority(p->flags, p->priority, policy, sp.sched_priority);
    if (pthread_setschedparam(pthread_self(), policy, &sp) != 0)
        return -3;
    int nice;
    // Nice is applied after the policy, so a -7 result leaves any policy change already in effect.
    if (wanted_nice(p->flags, p->nice, &nice) &&
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) != 0) {
        return -7;
    }
    return 0;
}
