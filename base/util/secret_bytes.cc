// Secret bytes that wipe themselves.
#include <atomic>
#include <cstring>

#include "base/util/internal/secret_watch.h"
#include "base/util/secret_bytes.h"
#include "base/util/secure_mem.h"

// This is a process-wide hook read on every clear. It is atomic so that a test can set or remove
// it while other threads free secrets.
static std::atomic<hv__secret_watch_fn> secret_watch{nullptr};

void hv__set_secret_watch(hv__secret_watch_fn fn)
{
    secret_watch.store(fn, std::memory_order_relaxed);
}

hvSecret::hvSecret(size_t n)
{
    reset(n);
}

hvSecret::hvSecret(const void *bytes, size_t n)
{
    // A null source gives an empty holder, not n zero bytes, so the copy below runs only when
    // there are real bytes.
    reset(bytes ? n : 0);
    if (size_ > 0)
        memcpy(data_, bytes, size_);
}

hvSecret::hvSecret(hvSecret &&other) noexcept : data_(other.data_), size_(other.size_)
{
    other.data_ = nullptr;
    other.size_ = 0;
}

hvSecret &hvSecret::operator=(hvSecret &&other) noexcept
{
    if (this != &other) {
        // The bytes held before are wiped and freed first, so a move never drops a secret unwiped.
        clear();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void hvSecret::clear()
{
    if (data_) {
        hv_wipe(data_, size_);
        // The watch sees the storage after the wipe, so it can check that every byte is zero.
        if (hv__secret_watch_fn watch = secret_watch.load(std::memory_order_relaxed))
            watch(data_, size_);
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
}

void hvSecret::reset(size_t n)
{
    clear();
    if (n > 0) {
        data_ = new unsigned char[n]();
        size_ = n;
    }
}

// The copy is made before the old bytes go, so bytes may lie inside them.
void hvSecret::assign(const void *bytes, size_t n)
{
    *this = hvSecret(bytes, n);
}
