// Interned names: every distinct text is stored once per process and shared
// by reference count, so that names compare by identity.
#pragma once

#include <cstddef>
#include <cstdint>

// One interned text. The count is changed only under the atom lock.
struct FwAtomRecord {
    int32_t count;
    int32_t secure; // text is overwritten with zeros when the last reference goes
    char text[1];   // NUL-terminated, allocated to its real length
};

class FwAtom {
public:
    FwAtom();                 // the empty text
    FwAtom(const char *text); // NOLINT: names convert implicitly
    FwAtom(const char *text, int secure);
    explicit FwAtom(uintptr_t address); // the text at that address; 0 is the null atom
    FwAtom(const FwAtom &other);
    FwAtom &operator=(const FwAtom &other);
    ~FwAtom();

    operator char *() const { return rec_ ? rec_->text : const_cast<char *>(""); }
    // Identity of the atom: the record's address at full pointer width. It is
    // read by name, not through a conversion, so it never narrows silently.
    uintptr_t Identity() const { return reinterpret_cast<uintptr_t>(rec_); }
    bool operator==(const FwAtom &other) const { return rec_ == other.rec_; }
    bool operator!=(const FwAtom &other) const { return rec_ != other.rec_; }
    bool IsNull() const { return rec_ == &ZeroAddress; }
    bool IsSecure() const { return rec_ && rec_->secure; }

    void final_destruct();

    static void *operator new(size_t size);
    static void operator delete(void *p);

    static int GetTotal();
    static void DebugAtoms();

    // Records that are never interned and never freed: the null atom (no
    // name) and the empty text. Both read as "", but they are different atoms.
    static FwAtomRecord ZeroAddress;
    static FwAtomRecord NullAddress;
    static const FwAtom NULL_ATOM;
    static const FwAtom EMPTY_STRING_ATOM;

private:
    struct StaticTag {};
    constexpr FwAtom(FwAtomRecord *rec, StaticTag) : rec_(rec) {}
    void construct(const char *text, int secure);
    void release();

    FwAtomRecord *rec_;
};

int FwAtom_GetTotal();
int fwatom_lock();
int fwatom_unlock();
