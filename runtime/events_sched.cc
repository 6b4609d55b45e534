// Scheduled calls: one entry per (function, opaque) pair, ordered by the
// absolute due time in milliseconds.
#include <stdlib.h>
#include <time.h>

#include <map>
#include <unordered_map>
#include <utility>

#include "runtime/events_backend.h"
#include "runtime/events_log.h"
#include "runtime/events_sched.h"

namespace {

struct SchedKey {
  void (*function)();
  void *opaque;
  bool operator==(const SchedKey &o) const { return function == o.function && opaque == o.opaque; }
};

// h = (opaque >> 2) ^ function, spread by h ^ (h >> 7), in 32 bits.
struct SchedKeyHash {
  size_t operator()(const SchedKey &k) const {
    uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k.opaque) >> 2) ^
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k.function));
    return h ^ (h >> 7);
  }
};

}  // namespace

// Due order, and among equal due times the order of insertion.
struct T_sched_store {
  using Order = std::multimap<std::pair<double, uint64_t>, T_sched_event *>;
  Order order;
  std::unordered_map<SchedKey, Order::iterator, SchedKeyHash> index;
  uint64_t seq = 0;
};

static SchedKey T_sched_key(const T_sched_event *e) { return {e->function, e->opaque}; }

T_sched_store *T_sched_store_create() { return new (std::nothrow) T_sched_store; }

void T_sched_store_destroy(T_sched_store *store) {
  if (!store) return;
  for (auto &slot : store->order) free(slot.second);
  delete store;
}

bool T_sched_store_top(T_sched_store *store, double *due) {
  if (store->order.empty()) return false;
  *due = store->order.begin()->first.first;
  return true;
}

static T_sched_event *T_sched_store_pop(T_sched_store *store) {
  auto it = store->order.begin();
  T_sched_event *e = it->second;
  store->index.erase(T_sched_key(e));
  store->order.erase(it);
  return e;
}

static int T_sched_store_delete(T_sched_store *store, SchedKey key) {
  auto found = store->index.find(key);
  if (found == store->index.end()) return 0;
  free(found->second->second);
  store->order.erase(found->second);
  store->index.erase(found);
  return 1;
}

// Takes `e`, replacing and releasing an entry of the same pair.
static int T_sched_store_insert(T_sched_store *store, double due, T_sched_event *e) {
  T_sched_store_delete(store, T_sched_key(e));
  try {
    auto it = store->order.emplace(std::make_pair(due, store->seq++), e);
    store->index.emplace(T_sched_key(e), it);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  return 0;
}

double T_event_now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1000000;
}

static void T_event_do_sched(fwd_env *env, int delay, int period, int envflag, void (*fn)(), void *opaque) {
  env = T_env_resolve(env);
  if (!env) return;
  if (period < 0) {
    T_event_debug(0, "T_event_do_sched: bad period %d", period);
    return;
  }
  auto *e = static_cast<T_sched_event *>(calloc(1, sizeof(T_sched_event)));
  if (!e) {
    T_event_debug(-1, "T_event_do_sched: calloc()");
    return;
  }
  e->period = period;
  e->envflag = envflag;
  e->function = fn;
  e->opaque = opaque;
  if (T_sched_store_insert(env->sched, T_event_now_ms() + delay, e) != 0) {
    T_event_debug(0, "T_event_do_sched: heap_insert()");
    free(e);
  }
}

template <typename F>
static void (*T_sched_generic(F fn))() {
  return reinterpret_cast<void (*)()>(fn);
}

void T_event_sched_e(fwd_env *env, int delay, T_sched_func fn, void *opaque) {
  T_event_do_sched(env, delay, 0, 0, T_sched_generic(fn), opaque);
}

void T_event_sched(int delay, T_sched_func fn, void *opaque) { T_event_sched_e(nullptr, delay, fn, opaque); }

void T_event_sched_ef(fwd_env *env, int delay, T_sched_func_e fn, void *opaque) {
  T_event_do_sched(env, delay, 0, 1, T_sched_generic(fn), opaque);
}

void T_event_periodic_sched_e(fwd_env *env, int period, T_sched_func fn, void *opaque) {
  T_event_do_sched(env, period, period, 0, T_sched_generic(fn), opaque);
}

void T_event_periodic_sched(int period, T_sched_func fn, void *opaque) {
  T_event_periodic_sched_e(nullptr, period, fn, opaque);
}

int T_event_desched_e(fwd_env *env, T_sched_func fn, void *opaque) {
  env = T_env_resolve(env);
  if (!env) return 0;
  return T_sched_store_delete(env->sched, {T_sched_generic(fn), opaque});
}

int T_event_desched(T_sched_func fn, void *opaque) { return T_event_desched_e(nullptr, fn, opaque); }

void T_event_resched_e(fwd_env *env, int delay, T_sched_func fn, void *opaque) {
  T_event_desched_e(env, fn, opaque);
  T_event_sched_e(env, delay, fn, opaque);
}

void T_event_resched(int delay, T_sched_func fn, void *opaque) { T_event_resched_e(nullptr, delay, fn, opaque); }

T_sched_event *T_event_top() {
  if (!g_env || g_env->sched->order.empty()) return nullptr;
  return g_env->sched->order.begin()->second;
}

void T_event_clear_all_sched_e(fwd_env *env) {
  env = T_env_resolve(env);
  if (!env) return;
  while (!env->sched->order.empty()) free(T_sched_store_pop(env->sched));
}

void T_event_clear_all_sched() { T_event_clear_all_sched_e(nullptr); }

void T_iter_sched_events(fwd_env *env, void (*fn)(T_sched_event *entry, double due)) {
  env = T_env_resolve(env);
  if (!env) return;
  for (auto &slot : env->sched->order) fn(slot.second, slot.first.first);
}

// Every call due at the start of the turn runs in this turn, in due order,
// against the one frozen `now`; calls they schedule get a later due time and
// wait for a later turn. The entry's fields are copied before the call and
// the entry is not touched after it: a periodic entry is already back in the
// store (and the call may deschedule or replace it), a one-shot entry is
// released before the call.
bool T_sched_run_due(fwd_env *env, double now) {
  bool ran = false;
  double due;
  while (T_sched_store_top(env->sched, &due) && due <= now) {
    T_sched_event *e = T_sched_store_pop(env->sched);
    T_sched_event call = *e;
    if (call.period != 0) {
      if (T_sched_store_insert(env->sched, now + call.period, e) != 0) {
        T_event_debug(0, "T_event_do_sched: heap_insert()");
        free(e);
      }
    } else {
      free(e);
    }
    if (call.envflag)
      reinterpret_cast<T_sched_func_e>(call.function)(env, call.opaque);
    else
      reinterpret_cast<T_sched_func>(call.function)(call.opaque);
    ran = true;
  }
  return ran;
}
