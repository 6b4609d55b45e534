// Owned byte buffers with optional sensitive storage.
#include <cstring>

#include "base/util/hvBinBuf.h"
#include "base/util/internal/storage_lock.h"
#include "base/util/secure_mem.h"

hvBinBuf::hvBinBuf() : data_(nullptr), length_(0), capacity_(0), sensitive_(0) {}

hvBinBuf::hvBinBuf(uint32_t n) : hvBinBuf()
{
    // new[]() zero-fills the bytes; an n of 0 leaves the buffer null.
    if (n)
        replace(new unsigned char[n](), n, n);
}

hvBinBuf::hvBinBuf(const unsigned char *bytes, uint32_t n) : hvBinBuf()
{
    Set(bytes, n);
}

hvBinBuf::hvBinBuf(const char *bytes, uint32_t n) : hvBinBuf()
{
    Set(bytes, n);
}

hvBinBuf::hvBinBuf(const hvBinBuf &other) : hvBinBuf()
{
    Set(other);
}

hvBinBuf &hvBinBuf::operator=(const hvBinBuf &other)
{
    Set(other);
    return *this;
}

hvBinBuf::~hvBinBuf()
{
    release();
}

void hvBinBuf::release()
{
    if (data_) {
        if (sensitive_) {
            // The whole capacity is wiped, because a shrinking Set leaves older bytes beyond
            // length_.
            hv_wipe(data_, capacity_);
            hv__unlock_storage(data_, capacity_);
        }
        delete[] data_;
    }
    data_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

// Takes new storage and locks it when the buffer is sensitive.
void hvBinBuf::replace(unsigned char *storage, uint32_t length, uint32_t capacity)
{
    // replace overwrites data_ without freeing it; callers release the old storage first.
    data_ = storage;
    length_ = length;
    capacity_ = capacity;
    if (sensitive_)
        hv__lock_storage(data_, capacity_);
}

void hvBinBuf::Set(const unsigned char *bytes, uint32_t n)
{
    // A Set no longer than the held bytes reuses the storage, with memmove because the bytes may
    // overlap it; capacity stays, so Set(x, 3) after 10 bytes leaves length 3 and capacity 10.
    if (bytes && data_ && length_ >= n) {
        memmove(data_, bytes, n);
        length_ = n;
        return;
    }
    if (!bytes) {
        release();
        return;
    }
    // The copy is made before the old storage goes, in case the bytes lie
    // inside it.
    unsigned char *storage = new unsigned char[n ? n : 1];
    // An n of 0 still allocates one byte, so data_ is non-null: the buffer is empty yet, for
    // Equal, differs from a null one.
    if (n)
        memcpy(storage, bytes, n);
    release();
    replace(storage, n, n ? n : 1);
}

void hvBinBuf::Set(const char *bytes, uint32_t n)
{
    Set(reinterpret_cast<const unsigned char *>(bytes), n);
}

void hvBinBuf::Set(const hvBinBuf &other)
{
    if (this == &other)
        return;
    // The storage is made under this buffer's flag; SetSensitive then locks or unlocks it to match
    // other.
    Set(other.data_, other.length_);
    SetSensitive(other.sensitive_);
}

void hvBinBuf::Set(uint32_t n)
{
    // Growing keeps none of the old bytes: the new storage is zeroed and nothing is copied.
    // Shrinking keeps them.
    if (data_ && length_ >= n) {
        length_ = n;
        return;
    }
    release();
    replace(new unsigned char[n ? n : 1](), n, n ? n : 1);
}

void hvBinBuf::Clear()
{
    // Null bytes take the release path, leaving data_ null and capacity 0.
    Set(static_cast<const unsigned char *>(nullptr), 0);
}

// New storage holding the old bytes and the new ones after (or before) them.
void hvBinBuf::join(const unsigned char *bytes, uint32_t n, bool after)
{
    // An empty buffer, null or not, takes a plain copy of the bytes.
    if (length_ == 0) {
        Set(bytes, n);
        return;
    }
    // Lengths that would overflow are refused: with length_ at UINT32_MAX - 5, an n of 6 leaves
    // the buffer unchanged.
    if (!bytes || n == 0 || n > UINT32_MAX - length_)
        return;
    uint32_t total = length_ + n;
    unsigned char *storage = new unsigned char[total];
    // Appending puts the old bytes at 0 and the new ones at length_; prepending puts the new ones
    // at 0 and the old at n, so "cd" with "ab" prepended gives "abcd".
    memcpy(storage + (after ? 0 : n), data_, length_);
    memcpy(storage + (after ? length_ : 0), bytes, n);
    release();
    replace(storage, total, total);
}

void hvBinBuf::Append(const unsigned char *bytes, uint32_t n)
{
    join(bytes, n, true);
}
void hvBinBuf::Prepend(const unsigned char *bytes, uint32_t n)
{
    join(bytes, n, false);
}

// A buffer is never joined to its own storage.
void hvBinBuf::Append(const hvBinBuf &other)
{
    if (other.data_ != data_)
        join(other.data_, other.length_, true);
}

void hvBinBuf::Prepend(const hvBinBuf &other)
{
    if (other.data_ != data_)
        join(other.data_, other.length_, false);
}

bool hvBinBuf::Equal(const hvBinBuf &other) const
{
    // A null buffer equals only another null one, never one with storage but length 0.
    if (!data_ || !other.data_)
        return !data_ && !other.data_;
    return length_ == other.length_ && memcmp(data_, other.data_, length_) == 0;
}

void hvBinBuf::SetSensitive(int flag)
{
    // With no storage there is nothing to lock; only the flag changes.
    if (data_ && capacity_ != 0) {
        if (flag)
            hv__lock_storage(data_, capacity_);
        else
            hv__unlock_storage(data_, capacity_);
    }
    sensitive_ = flag ? 1 : 0;
}

void hvBinBuf::Zero()
{
    // Only length_ bytes are overwritten; the rest of the capacity is wiped on release.
    hv_wipe(data_, length_);
}
