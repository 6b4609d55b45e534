// hvSecret: bytes of a secret (a password, key bytes, a derived key, an
// HMAC, an expected answer, a key file's bytes) that are wiped whenever they
// go: when the holder is destroyed, cleared, reset or assigned over, and,
// when they are moved out, the holder moved from ends empty. No copy is
// made behind the caller's back: the type cannot be copied, and its storage
// is taken once at its final size, so no growth leaves an unwiped copy.
#pragma once

#include <cstddef>

#include "base/util/secure_mem.h"

class hvSecret {
public:
    hvSecret() = default;
    // n zero bytes.
    explicit hvSecret(size_t n);
    // A copy of n bytes (none when bytes is null).
    hvSecret(const void *bytes, size_t n);
    hvSecret(hvSecret &&other) noexcept;
    hvSecret &operator=(hvSecret &&other) noexcept;
    hvSecret(const hvSecret &) = delete;
    hvSecret &operator=(const hvSecret &) = delete;
    ~hvSecret() { clear(); }

    // Wipes and gives up the bytes held; the holder is then empty.
    void clear();
    // Wipes what is held and takes n zero bytes instead.
    void reset(size_t n);
    // Wipes what is held and takes a copy of n bytes instead.
    void assign(const void *bytes, size_t n);

    unsigned char *data() { return data_; }
    const unsigned char *data() const { return data_; }
    // The bytes as characters, for a password handed on as text.
    char *chars() { return reinterpret_cast<char *>(data_); }
    const char *chars() const { return reinterpret_cast<const char *>(data_); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    unsigned char *data_ = nullptr;
    size_t size_ = 0;
};

// hvSecretArray: a secret whose size is fixed when compiled (a digest, a pad
// block, a seed, a code) kept inside the object itself, on the stack or as
// a member, and wiped when the object goes: on every return and on an
// exception alike. Like a plain array it starts unset, and `x{}` starts it
// zeroed. It can be neither copied nor moved, so its bytes stay in one place.
template <size_t N> class hvSecretArray {
public:
    hvSecretArray() = default;
    hvSecretArray(const hvSecretArray &) = delete;
    hvSecretArray &operator=(const hvSecretArray &) = delete;
    ~hvSecretArray() { hv_wipe(bytes_, N); }

    unsigned char *data() { return bytes_; }
    const unsigned char *data() const { return bytes_; }
    static constexpr size_t size() { return N; }
    unsigned char &operator[](size_t i) { return bytes_[i]; }
    const unsigned char &operator[](size_t i) const { return bytes_[i]; }

private:
    unsigned char bytes_[N];
};
