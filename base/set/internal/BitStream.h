// Bit streams of the binary set form: bit i of the stream is bit (i mod 8)
// of byte (i / 8), least significant first.
#pragma once

#include <cstddef>
#include <cstdint>

class BitStreamWr {
public:
    // Writes at most `capacity` bytes from `out`; more is refused.
    BitStreamWr(unsigned char *out, size_t capacity);

    // Appends the low n bits of value (n from 0 to 32).
    void WriteBits(uint32_t value, int n);
    // Stores the pending bits as whole bytes, lowest first.
    void Flush();
    uint64_t GetLenInBits() const { return stored_ * 8 - free_ + 32; }
    uint64_t GetLenInBytes() const { return (stored_ * 8 - free_ + 39) / 8; }
    bool Overflowed() const { return overflow_; }

private:
    void store(int nbytes);

    unsigned char *out_;
    size_t capacity_;
    uint64_t stored_ = 0; // bytes stored so far
    uint32_t acc_ = 0;
    int free_ = 32;
    bool overflow_ = false;
};

class BitStreamRd {
public:
    BitStreamRd(const unsigned char *in, size_t len);

    // The next n bits (n up to 8), first stream bit in bit 0. Bits past the
    // end read as zero; asking for more than 8 bits past the end gives -1.
    int ReadBits(int n);
    void UnRead(int n) { pos_ -= static_cast<uint64_t>(n) <= pos_ ? static_cast<uint64_t>(n) : pos_; }
    bool AtEnd() const { return pos_ >= total_; }

private:
    const unsigned char *in_;
    uint64_t total_; // bits of data
    uint64_t pos_ = 0;
};
