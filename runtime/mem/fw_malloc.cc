#include "runtime/mem/fw_malloc.h"

#include <sys/single_threaded.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/mem/internal/fw_malloc_pool.h"
#include "runtime/os/internal/rt_debug.h"
#include "runtime/os/os_init.h"
#include "runtime/thread/mt_mutex.h"

// Elements hold a pointer-sized free link and are pointer-aligned: each
// class's 4-byte-step size is rounded up to a whole number of pointers.
static const unsigned kWord = sizeof(void *);

static FwMallocBlock *class_head[FW_MALLOC_CLASSES];
static FwMallocBlock *class_tail[FW_MALLOC_CLASSES];
static int class_full[FW_MALLOC_CLASSES];
// One emptied block per class is kept back instead of going to the system,
// so a class that hovers at a block boundary (one record made and released
// again and again) does not make and release a chunk every time. Any
// further emptied block is released at once.
static FwMallocBlock *class_spare[FW_MALLOC_CLASSES];

static std::atomic<MtMutex *> pool_lock{nullptr};
static const pthread_t kNoOwner = static_cast<pthread_t>(-1);
static std::atomic<pthread_t> lock_owner{kNoOwner};
// Read only from a debugger; volatile so that the optimizer keeps the store
// although nothing in the program reads it.
static void *volatile fw_malloc_watched;

static unsigned element_size(int cls)
{
    unsigned bytes = static_cast<unsigned>(cls) * 4;
    return (bytes + kWord - 1) / kWord * kWord;
}

__attribute__((noinline, cold)) static MtMutex *create_lock()
{
    if (MtBeginCS() != 0)
        return nullptr;
    MtMutex *m = pool_lock.load(std::memory_order_acquire);
    if (m == nullptr) {
        m = MtMutexCreate(nullptr);
        pool_lock.store(m, std::memory_order_release);
    }
    MtEndCS();
    return m;
}

static MtMutex *ensure_lock()
{
    MtMutex *m = pool_lock.load(std::memory_order_acquire);
    return m != nullptr ? m : create_lock();
}

// The leak-check switch, read once from the start-up hook.
static int leak_check = -1;

static inline bool system_allocator()
{
    int on = __atomic_load_n(&leak_check, __ATOMIC_RELAXED);
    if (on < 0) {
        on = purify_is_running();
        __atomic_store_n(&leak_check, on, __ATOMIC_RELAXED);
    }
    return on != 0;
}

// Takes the pool lock unless the caller needs none: a thread that holds
// fw_malloc_lock, or a process that has never started a second thread (no
// other thread can reach the pools then). Returns 1 when taken, 0 when not
// needed, -1 when the lock could not be taken, -2 when it could not be
// made. The lock is a plain in-process mutex, so its system mutex is taken
// directly.
static inline int enter(MtMutex **lock)
{
    if (__libc_single_threaded)
        return 0;
    if (pthread_equal(lock_owner.load(std::memory_order_relaxed), pthread_self()))
        return 0;
    MtMutex *m = ensure_lock();
    if (m == nullptr)
        return -2;
    *lock = m;
    return pthread_mutex_lock(MtMutexGetOsMutex(m)) == 0 ? 1 : -1;
}

static void leave(MtMutex *m, int taken)
{
    if (taken == 1)
        pthread_mutex_unlock(MtMutexGetOsMutex(m));
}

static char *chunk_of(FwMallocBlock *b)
{
    return reinterpret_cast<char *>(b);
}

// Calls fn(segment start, segment end) for each segment of a block: they
// start at 256-byte boundaries past the header, below the chunk's offset
// 4088, and the last one ends at the chunk's end.
static char *first_segment(FwMallocBlock *b);

template <typename Fn> static void for_each_segment(FwMallocBlock *b, Fn fn)
{
    char *chunk = chunk_of(b);
    char *end = chunk + FW_MALLOC_CHUNK;
    for (char *seg = first_segment(b); seg < chunk + FW_MALLOC_CHUNK - 4; seg += FW_MALLOC_SEGMENT) {
        char *seg_end = seg + FW_MALLOC_SEGMENT < end ? seg + FW_MALLOC_SEGMENT : end;
        fn(seg, seg_end);
    }
}

template <typename Fn> static void for_each_element(FwMallocBlock *b, Fn fn)
{
    unsigned size = element_size(b->cls);
    for_each_segment(b, [&](char *seg, char *seg_end) {
        for (char *el = seg + kWord; el + size <= seg_end; el += size)
            fn(el);
    });
}

static char *first_segment(FwMallocBlock *b)
{
    uintptr_t first = (reinterpret_cast<uintptr_t>(b) + sizeof(FwMallocBlock) + FW_MALLOC_SEGMENT - 1) &
                      ~static_cast<uintptr_t>(FW_MALLOC_SEGMENT - 1);
    return reinterpret_cast<char *>(first);
}

// Segments start only below the chunk's offset 4088.
static char *last_segment(FwMallocBlock *b)
{
    uintptr_t last = (reinterpret_cast<uintptr_t>(b) + FW_MALLOC_CHUNK - 5) &
                     ~static_cast<uintptr_t>(FW_MALLOC_SEGMENT - 1);
    return reinterpret_cast<char *>(last);
}

// The highest element at or below the segment `seg` (searching downwards
// through the segments), or null when there is none.
static char *highest_element_from(FwMallocBlock *b, char *seg)
{
    char *end = chunk_of(b) + FW_MALLOC_CHUNK;
    unsigned size = element_size(b->cls);
    for (char *first = first_segment(b); seg >= first; seg -= FW_MALLOC_SEGMENT) {
        char *seg_end = seg + FW_MALLOC_SEGMENT < end ? seg + FW_MALLOC_SEGMENT : end;
        ptrdiff_t room = seg_end - (seg + kWord);
        if (room >= static_cast<ptrdiff_t>(size))
            return seg + kWord + (room / size - 1) * size;
    }
    return nullptr;
}

// The element handed out after el when the block is fresh: the next lower
// one in its segment, else the highest of a lower segment.
static char *next_lower(FwMallocBlock *b, char *el)
{
    unsigned size = element_size(b->cls);
    char *seg = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(el) &
                                         ~static_cast<uintptr_t>(FW_MALLOC_SEGMENT - 1));
    if (el - size >= seg + kWord)
        return el - size;
    return highest_element_from(b, seg - FW_MALLOC_SEGMENT);
}

// A fresh chunk cut for a class: segment words written, every element free.
__attribute__((noinline)) static FwMallocBlock *carve_block(int cls)
{
    FwMallocBlock *b = static_cast<FwMallocBlock *>(malloc(FW_MALLOC_CHUNK));
    if (b == nullptr)
        return nullptr;
    b->cls = cls;
    for_each_segment(b, [&](char *seg, char *) { memcpy(seg, &b, sizeof(b)); });
    unsigned size = element_size(cls);
    char *last = last_segment(b);
    long full_segments = (last - first_segment(b)) / FW_MALLOC_SEGMENT;
    long in_last = (chunk_of(b) + FW_MALLOC_CHUNK - (last + kWord)) / static_cast<long>(size);
    int count = static_cast<int>(full_segments * ((FW_MALLOC_SEGMENT - kWord) / size) + in_last);
    b->free_head = nullptr;
    b->carve = highest_element_from(b, last);
    b->nfree = count;
    b->nelem = count;
    return b;
}

// Makes a block the head of its class list: the class's spare block when it
// has one, else a fresh chunk.
static FwMallocBlock *new_block(int cls)
{
    FwMallocBlock *b = class_spare[cls];
    if (b != nullptr) {
        class_spare[cls] = nullptr;
    } else if ((b = carve_block(cls)) == nullptr) {
        return nullptr;
    }
    b->prev = nullptr;
    b->next = class_head[cls];
    if (class_head[cls] != nullptr)
        class_head[cls]->prev = b;
    class_head[cls] = b;
    if (class_tail[cls] == nullptr)
        class_tail[cls] = b;
    return b;
}

static void unlink_block(FwMallocBlock *b)
{
    int cls = b->cls;
    if (b->prev != nullptr) {
        b->prev->next = b->next;
    } else {
        class_head[cls] = b->next;
    }
    if (b->next != nullptr) {
        b->next->prev = b->prev;
    } else {
        class_tail[cls] = b->prev;
    }
    b->next = nullptr;
    b->prev = nullptr;
}

FwMallocBlock *fw_malloc__block_of(const void *element)
{
    uintptr_t seg = reinterpret_cast<uintptr_t>(element) & ~static_cast<uintptr_t>(FW_MALLOC_SEGMENT - 1);
    FwMallocBlock *b;
    memcpy(&b, reinterpret_cast<const void *>(seg), sizeof(b));
    return b;
}

void *fw_malloc(unsigned size)
{
    if (system_allocator())
        return malloc(size);
    if (size == 0)
        size = 1;
    MtMutex *m = nullptr;
    int taken = enter(&m);
    if (taken == -2) {
        RT_ERROR(0, "fw_malloc: CreateMutex failed");
        return nullptr;
    }
    if (taken < 0) {
        RT_ERROR(-1, "fw_malloc: request for mutex ownership failed");
        return nullptr;
    }
    if (size > FW_MALLOC_MAX) {
        RT_ERROR(0, "fwmalloc too big %d", static_cast<int>(size));
        abort();
    }
    int cls = static_cast<int>((size + 3) / 4);
    FwMallocBlock *b = class_head[cls];
    if (b == nullptr && (b = new_block(cls)) == nullptr) {
        RT_ERROR(0, "malloc failed");
        leave(m, taken);
        return nullptr;
    }
    void *el = b->free_head;
    if (el != nullptr) {
        memcpy(&b->free_head, el, sizeof(void *));
    } else {
        el = b->carve;
        b->carve = next_lower(b, b->carve);
    }
    if (--b->nfree == 0) {
        unlink_block(b);
        class_full[cls]++;
    }
    leave(m, taken);
    return el;
}

void fw_free(void *element)
{
    if (system_allocator()) {
        free(element);
        return;
    }
    if (element == nullptr)
        return;
    MtMutex *m = nullptr;
    int taken = enter(&m);
    if (taken == -2) {
        RT_ERROR(0, "fw_free: CreateMutex failed");
        return;
    }
    if (taken < 0) {
        RT_ERROR(-1, "fw_free: request for mutex ownership failed");
        return;
    }
    FwMallocBlock *b = fw_malloc__block_of(element);
    int cls = b->cls;
    if (++b->nfree == b->nelem) {
        // A block that held a single element was full until now and is not
        // in the class list.
        if (b->nelem == 1) {
            class_full[cls]--;
        } else {
            unlink_block(b);
        }
        memcpy(element, &b->free_head, sizeof(void *));
        b->free_head = element;
        if (class_spare[cls] == nullptr) {
            class_spare[cls] = b;
        } else {
            free(b);
        }
    } else {
        memcpy(element, &b->free_head, sizeof(void *));
        b->free_head = element;
        if (b->nfree == 1) {
            class_full[cls]--;
            b->next = nullptr;
            b->prev = class_tail[cls];
            if (class_tail[cls] != nullptr) {
                class_tail[cls]->next = b;
            } else {
                class_head[cls] = b;
            }
            class_tail[cls] = b;
        }
    }
    leave(m, taken);
}

int fw_malloc_lock()
{
    MtMutex *m = ensure_lock();
    if (m == nullptr)
        return -1;
    if (MtMutexLock(m) != 0) {
        RT_DEBUG(-1, "fw_malloc_lock: could not lock.");
        return -1;
    }
    lock_owner.store(pthread_self(), std::memory_order_relaxed);
    return 0;
}

int fw_malloc_unlock()
{
    lock_owner.store(kNoOwner, std::memory_order_relaxed);
    MtMutex *m = pool_lock.load(std::memory_order_acquire);
    if (m != nullptr)
        MtMutexUnLock(m);
    return 0;
}

void fw_malloc_report()
{
    MtMutex *m = nullptr;
    int taken = enter(&m);
    if (taken < 0)
        return;
    for (int cls = 1; cls <= static_cast<int>(FW_MALLOC_MAX / 4); ++cls) {
        if (class_head[cls] == nullptr && class_full[cls] == 0)
            continue;
        printf("blocksize %d nfull is %d\n", cls, class_full[cls]);
        for (FwMallocBlock *b = class_head[cls]; b != nullptr; b = b->next) {
            printf(" block %lx free %d used %d\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(b)),
                   b->nfree, b->nelem - b->nfree);
        }
    }
    leave(m, taken);
}

void fw_malloc_printused(FwMallocBlock *block)
{
    if (block == nullptr)
        return;
    char *map = static_cast<char *>(calloc(1, FW_MALLOC_CHUNK));
    if (map == nullptr)
        return;
    MtMutex *m = nullptr;
    int taken = enter(&m);
    if (taken < 0) {
        free(map);
        return;
    }
    char *chunk = chunk_of(block);
    for (char *el = static_cast<char *>(block->free_head); el != nullptr;) {
        map[el - chunk] = 1;
        void *next;
        memcpy(&next, el, sizeof(next));
        el = static_cast<char *>(next);
    }
    for (char *el = block->carve; el != nullptr; el = next_lower(block, el))
        map[el - chunk] = 1;
    for_each_element(block, [&](char *el) {
        if (!map[el - chunk])
            printf("used element at %lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(el)));
    });
    leave(m, taken);
    free(map);
}

void fw_malloc_watch(void *address)
{
    fw_malloc_watched = address;
}

void fw_malloc_breakpoint()
{
    asm volatile("" ::: "memory");
}

FwMallocBlock *fw_malloc__class_head(int cls)
{
    return class_head[cls];
}

FwMallocBlock *fw_malloc__class_tail(int cls)
{
    return class_tail[cls];
}

int fw_malloc__class_full(int cls)
{
    return class_full[cls];
}
