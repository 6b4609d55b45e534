/*
 * Interns texts into one process-wide hash table of reference-counted records, so that equal texts
 * share one record. Constructing an atom looks the text up and either counts the existing record
 * or makes a new one; copies share the record and count it; release lowers the count and, at the
 * last reference, removes the record from the table and frees it, zeroing secure text first. A
 * null text and the empty text map to two static records that are never counted or freed. One
 * mutex guards every count and the table; fwatom_lock lets a thread hold it across many atom
 * operations, and AtomGuard then skips relocking on that thread.
 */
#include "base/set/FwAtom.h"

#include <pthread.h>

#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "base/container/hash.h"
#include "base/debug/debug.h"

// Neither static record is ever put in the table, and every path that touches a count compares
// against both first, so their counts never change and they are never freed.
FwAtomRecord FwAtom::ZeroAddress = {0x7fffffff, 0, {0}};
FwAtomRecord FwAtom::NullAddress = {0x7fffffff, 0, {0}};
// constinit makes both constants usable by static initializers in other files, before any dynamic
// initialization runs.
constinit const FwAtom FwAtom::NULL_ATOM{&FwAtom::ZeroAddress, FwAtom::StaticTag{}};
constinit const FwAtom FwAtom::EMPTY_STRING_ATOM{&FwAtom::NullAddress, FwAtom::StaticTag{}};

// The atom table and its lock are process-wide. The lock is a plain pthread
// mutex: this layer sits below the run-time's thread wrappers.
// Made once, on first use, under g_atom_create_cs; read without that lock
// by every atom made after, so the table is published through the atomic:
// a thread that sees it also sees it filled in.
static std::atomic<hv_hash *> g_atoms{nullptr};
static pthread_mutex_t g_atom_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t g_atom_create_cs = PTHREAD_MUTEX_INITIALIZER;
static std::atomic<uintptr_t> g_atom_owner{0};

// A per-thread address serves as a cheap thread identity for the owner test.
static thread_local char tl_self;
// Each live thread has its own tl_self, so its address tells threads apart without a system call.
static uintptr_t self_id()
{
    return reinterpret_cast<uintptr_t>(&tl_self);
}

static bool debug_gate()
{
    return dodebugprt || g_MsgTypeThr > 3;
}

// The table is checked again under the create lock, so when two threads race only one table is
// made. A failed hash creation returns -1 and nothing is published; if setting the resize mode
// fails, the table is still published, only without a dynamic size.
static int create_table()
{
    pthread_mutex_lock(&g_atom_create_cs);
    int rc = 0;
    if (!g_atoms) {
        hv_hash *t = _hash_create(16384, hash_strvalue, hash_strcmp, 0, __FILE__, __LINE__);
        if (!t) {
            rc = -1;
        } else {
            HashResizeMode *mode = nullptr;
            if (HashResizeMode_create(&mode) == 0) {
                if (HashResizeMode_set_method(mode, 1, 2, 2) == 0 &&
                    HashResizeMode_set_direction(mode, 1) == 0 &&
                    HashResizeMode_set_max_size(mode, 0x1900000) == 0)
                    hash_set_dynamic_size(t, mode);
                HashResizeMode_destroy(mode);
            }
            g_atoms = t;
        }
    }
    pthread_mutex_unlock(&g_atom_create_cs);
    return rc;
}

namespace {
// Takes the atom mutex unless this thread already holds it through fwatom_lock.
class AtomGuard {
public:
    // A thread sees its own id here only if it stored it through fwatom_lock, so a relaxed load is
    // enough. Without this test, an atom made inside fwatom_lock would deadlock on the
    // non-recursive mutex.
    AtomGuard() : locked_(g_atom_owner.load(std::memory_order_relaxed) != self_id())
    {
        if (locked_)
            pthread_mutex_lock(&g_atom_mutex);
    }
    ~AtomGuard()
    {
        if (locked_)
            pthread_mutex_unlock(&g_atom_mutex);
    }
    AtomGuard(const AtomGuard &) = delete;
    AtomGuard &operator=(const AtomGuard &) = delete;

private:
    bool locked_;
};
} // namespace

// Must be paired with fwatom_unlock on the same thread. While it is held, every atom operation on
// this thread runs inside the one critical section.
int fwatom_lock()
{
    if (!g_atoms && create_table() != 0)
        return -1;
    if (pthread_mutex_lock(&g_atom_mutex) != 0) {
        if (debug_gate())
            herror_func(0, 0, "fwatom_lock: could not lock.");
        return -1;
    }
    g_atom_owner.store(self_id(), std::memory_order_relaxed);
    return 0;
}

int fwatom_unlock()
{
    // The owner is cleared while the mutex is still held, so a later AtomGuard on this thread
    // locks normally.
    g_atom_owner.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&g_atom_mutex);
    return 0;
}

FwAtom::FwAtom() : rec_(&NullAddress) {}

FwAtom::FwAtom(const char *text) : rec_(nullptr)
{
    construct(text, 0);
}

FwAtom::FwAtom(const char *text, int secure) : rec_(nullptr)
{
    construct(text, secure);
}

FwAtom::FwAtom(uintptr_t address) : rec_(nullptr)
{
    construct(reinterpret_cast<const char *>(address), 0);
}

FwAtom::FwAtom(const FwAtom &other) : rec_(other.rec_)
{
    if (rec_ && rec_ != &ZeroAddress && rec_ != &NullAddress) {
        AtomGuard g;
        rec_->count++;
    }
}

// The incoming record is counted before the old one is released, so the new reference is held
// before anything can be freed.
FwAtom &FwAtom::operator=(const FwAtom &other)
{
    if (rec_ == other.rec_)
        return *this;
    FwAtomRecord *incoming = other.rec_;
    if (incoming && incoming != &ZeroAddress && incoming != &NullAddress) {
        AtomGuard g;
        incoming->count++;
    }
    release();
    rec_ = incoming;
    return *this;
}

FwAtom::~FwAtom()
{
    release();
}

// If the table cannot be made, or the allocation or insert fails, rec_ stays null: the atom reads
// as "" but equals neither static atom. The secure flag only ever turns on. FwAtom("k") followed
// by FwAtom("k", 1) gives one record with count 2 and secure 1, for both atoms.
void FwAtom::construct(const char *text, int secure)
{
    if (!g_atoms && create_table() != 0)
        return;
    if (!text) {
        rec_ = &ZeroAddress;
        return;
    }
    if (!*text) {
        rec_ = &NullAddress;
        return;
    }
    AtomGuard g;
    auto *rec = static_cast<FwAtomRecord *>(hash_lookup(g_atoms, text));
    if (rec) {
        rec->count++;
    } else {
        size_t len = strlen(text);
        rec = static_cast<FwAtomRecord *>(malloc(offsetof(FwAtomRecord, text) + len + 1));
        if (!rec)
            return;
        rec->count = 1;
        rec->secure = 0;
        memcpy(rec->text, text, len + 1);
        // The key is the record's own text, so the key lives exactly as long as its entry. A
        // return of 0 is taken as a failed insert.
        if (hash_insert(g_atoms, rec->text, rec) == 0) {
            free(rec);
            return;
        }
    }
    if (secure)
        rec->secure = 1;
    rec_ = rec;
}

void FwAtom::release()
{
    if (!rec_ || rec_ == &ZeroAddress || rec_ == &NullAddress)
        return;
    AtomGuard g;
    // The post-decrement sees 1 only for the last reference. final_destruct runs under the same
    // guard, so no other thread can find the record between its count reaching zero and its
    // removal.
    if (rec_->count-- == 1)
        final_destruct();
    rec_ = nullptr;
}

void FwAtom::final_destruct()
{
    if (!rec_ || rec_ == &ZeroAddress || rec_ == &NullAddress)
        return;
    void *found = hash_delete(g_atoms, rec_->text);
    // On a mismatch the record is still zeroed if secure and freed; only a message is logged.
    if (found != rec_ && debug_gate())
        herror_func(0, 0, "FwAtom: Hash atom corruption for %s at %p", rec_->text, static_cast<void *>(rec_));
    if (rec_->secure)
        explicit_bzero(rec_->text, strlen(rec_->text));
    free(rec_);
    rec_ = nullptr;
}

void *FwAtom::operator new(size_t size)
{
    return malloc(size);
}

void FwAtom::operator delete(void *p)
{
    free(p);
}

int FwAtom::GetTotal()
{
    // Counts distinct interned texts, not references; the two static records are never in the
    // table.
    if (!g_atoms)
        return 0;
    AtomGuard g;
    return hash_nelements(g_atoms);
}

int FwAtom_GetTotal()
{
    return FwAtom::GetTotal();
}

void FwAtom::DebugAtoms()
{
    if (!g_atoms)
        return;
    AtomGuard g;
    hash_iterator *it = hash_iterator_create(g_atoms);
    if (!it)
        return;
    while (auto *rec = static_cast<FwAtomRecord *>(hash_iterator_next(it)))
        error(0, 0, "found atom :%s: at %" PRIxPTR " with refcount %d\n", rec->text,
              reinterpret_cast<uintptr_t>(rec), rec->count);
    hash_iterator_destroy(it);
}
