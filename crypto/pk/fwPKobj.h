// Reference-counted key objects. Every key, certificate, revocation list and
// key holder is a small handle that callers share by pointer, over an
// implementation that holds the material and the count of holders. Each
// holder that keeps a handle calls fwSavePKobj, each release fwFreePKobj;
// the last release destroys implementation and handle together.
//
// The counts are atomic, so holders on several threads may share a handle
// whichever part of the library set up threads first. The class-wide
// recursive lock that UseMutex makes is kept for callers that lock it; the
// counts no longer depend on it.
#pragma once

#include <atomic>
#include <memory>

class fwPKobj_imp {
public:
    // Born with one reference, owned by the handle that wraps it.
    fwPKobj_imp() = default;
    virtual ~fwPKobj_imp();
    fwPKobj_imp(const fwPKobj_imp &) = delete;
    fwPKobj_imp &operator=(const fwPKobj_imp &) = delete;

    // Change the count without destroying; DecRef returns the new count.
    // Taking a reference needs no ordering: the taker already holds one. The
    // release orders this holder's use of the object before the destruction
    // that another holder's last release may run, as a shared owner does.
    void IncRef() { refcount_.fetch_add(1, std::memory_order_relaxed); }
    int DecRef() { return refcount_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    // The class-wide lock: Lock and Unlock do nothing until UseMutex made it
    // (0, or -1 when it cannot be made); UsingMutex tells whether it exists.
    static void Lock();
    static void Unlock();
    static int UseMutex();
    static bool UsingMutex();

private:
    std::atomic<int> refcount_{1};
};

class fwPKobj {
public:
    // A handle over a bare implementation.
    fwPKobj();
    // A handle that owns imp.
    explicit fwPKobj(fwPKobj_imp *imp);
    // Deletes the implementation whatever its count. Virtual, so that
    // fwFreePKobj deletes a key's handle as the kind it was made as.
    virtual ~fwPKobj();
    fwPKobj(const fwPKobj &) = delete;
    fwPKobj &operator=(const fwPKobj &) = delete;

    void IncRef();
    int DecRef();

    static void Lock() { fwPKobj_imp::Lock(); }
    static void Unlock() { fwPKobj_imp::Unlock(); }
    static int UseMutex() { return fwPKobj_imp::UseMutex(); }
    static bool UsingMutex() { return fwPKobj_imp::UsingMutex(); }

protected:
    fwPKobj_imp *imp_;
};

// One more reference; nothing for null.
void fwSavePKobj(fwPKobj *obj);
// One reference less; at zero (or below, which is reported) the handle and
// its implementation are destroyed. Nothing for null.
void fwFreePKobj(fwPKobj *obj);

// An owner of one reference on a counted object, released on every path out
// of the owner's scope: fwPKobjPtr<fwCert> cert(...); cert.release() hands
// the reference on.
struct fwPKobjRelease {
    void operator()(fwPKobj *obj) const { fwFreePKobj(obj); }
};
template <class T> using fwPKobjPtr = std::unique_ptr<T, fwPKobjRelease>;

// An owner of one more reference on a borrowed object (empty for null), for
// a holder that keeps what it was handed: fwSavePKobj and the owner in one.
template <class T> fwPKobjPtr<T> fwSharePKobj(T *obj)
{
    fwSavePKobj(obj);
    return fwPKobjPtr<T>(obj);
}
