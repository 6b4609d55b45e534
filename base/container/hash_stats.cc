// The statistics registry of tables and their memory estimates.
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "base/container/internal/hash_internal.h"
#include "base/debug/debug.h"
#include "base/util/timeutil.h"

// Once this many tables are recorded, later ones keep slot -1 and are left out of hash_debug_all.
static constexpr int kMaxRecorded = 1024;

static pthread_mutex_t stats_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t stats_once = PTHREAD_ONCE_INIT;
static bool stats_on;
static hv_hash *stats_tables[kMaxRecorded];
static int stats_count;

// Read once, at the first table creation; later changes to the environment have no effect.
static void stats_read_env()
{
    stats_on = getenv("HV_HASH_DEBUG") != nullptr;
}

void hash__stats_record(hv_hash *t)
{
    pthread_once(&stats_once, stats_read_env);
    if (!stats_on)
        return;
    pthread_mutex_lock(&stats_lock);
    if (stats_count < kMaxRecorded) {
        t->slot = stats_count;
        stats_tables[stats_count++] = t;
    }
    pthread_mutex_unlock(&stats_lock);
}

void hash__stats_forget(hv_hash *t)
{
    if (t->slot < 0)
        return;
    pthread_mutex_lock(&stats_lock);
    // Removal moves the last recorded table into the freed slot and updates its slot, keeping the
    // array dense: forgetting slot 0 of three moves the table in slot 2 to slot 0.
    hv_hash *last = stats_tables[--stats_count];
    stats_tables[t->slot] = last;
    last->slot = t->slot;
    stats_tables[stats_count] = nullptr;
    pthread_mutex_unlock(&stats_lock);
}

int hash_debug(hv_hash *t)
{
    if (!t)
        return 0;
    int size = t->mask + 1;
    int used = 0;
    for (int b = 0; b < size; ++b)
        used += t->buckets[b] != nullptr;
    // This estimate is the value that hash_debug_all adds up.
    int mem = 4 * (size + 3 * t->count + 19);
    // The average lookup is elements per non-empty bucket, or 0 for an empty table.
    error(0, 0,
          "hash 0x%x created in %s:%d : nelements=%d hash_size=%d mem_size=%d slot_utilzation %f (%d of %d) "
          "avg "
          "lookup %f",
          static_cast<unsigned int>(reinterpret_cast<uintptr_t>(t)), t->file ? t->file : "", t->line,
          t->count, size, mem, double(used) / size, used, size, used ? double(t->count) / used : 0.0);
    return mem;
}

void hash_debug_all()
{
    // stats_on is set only at the first table creation, so nothing is printed before a table
    // exists.
    if (!stats_on)
        return;
    // The lock is held for the whole report, so the registry cannot change while it is walked.
    pthread_mutex_lock(&stats_lock);
    error(0, 0, "[%s] Hash Debug", ltime(time(nullptr)));
    int total = 0;
    for (int i = 0; i < stats_count; ++i)
        total += hash_debug(stats_tables[i]);
    error(0, 0, "Total memory size used by hash: %d", total);
    pthread_mutex_unlock(&stats_lock);
}
