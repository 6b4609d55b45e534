/*
 * Packs bit fields least significant bit first, and unpacks them. The writer fills a 32-bit
 * accumulator from its low end and stores full words little-endian into a fixed buffer; past the
 * capacity it sets an overflow flag instead of writing. Flush stores only the bytes that hold
 * pending bits. The reader takes up to 8 bits at a time from a bit position.
 */
#include "base/set/internal/BitStream.h"

BitStreamWr::BitStreamWr(unsigned char *out, size_t capacity) : out_(out), capacity_(capacity) {}

void BitStreamWr::store(int nbytes)
{
    for (int i = 0; i < nbytes; ++i) {
        if (stored_ >= capacity_) {
            overflow_ = true;
            return;
        }
        out_[stored_++] = static_cast<unsigned char>(acc_ >> (8 * i));
    }
}

void BitStreamWr::WriteBits(uint32_t value, int n)
{
    if (n <= 0)
        return;
    if (n < 32)
        value &= (1u << n) - 1;
    int used = 32 - free_;
    // used bits are already filled, so the new bits go in just above them.
    acc_ |= value << used;
    if (n < free_) {
        free_ -= n;
        return;
    }
    // The accumulator is full: store it and keep what did not fit.
    int placed = free_;
    store(4);
    free_ = 32 - (n - placed);
    // placed is 32 only when a full 32-bit write meets an empty accumulator; a shift by 32 is
    // undefined, so 0 is used instead.
    acc_ = placed < 32 ? value >> placed : 0;
}

void BitStreamWr::Flush()
{
    int pending = 32 - free_;
    // 11 pending bits store 2 bytes.
    store((pending + 7) / 8);
    acc_ = 0;
    free_ = 32;
}

BitStreamRd::BitStreamRd(const unsigned char *in, size_t len)
    : in_(in), total_(static_cast<uint64_t>(len) * 8)
{}

int BitStreamRd::ReadBits(int n)
{
    // Reads may run up to 8 bits past the data, and those bits come back as zeros.
    if (n < 0 || n > 8 || pos_ + static_cast<uint64_t>(n) > total_ + 8)
        return -1;
    // n + shift is at most 15 bits: two bytes hold them.
    uint64_t byte = pos_ / 8;
    uint64_t len = total_ / 8;
    uint32_t window = byte < len ? in_[byte] : 0;
    if (byte + 1 < len)
        window |= static_cast<uint32_t>(in_[byte + 1]) << 8;
    int v = static_cast<int>((window >> (pos_ % 8)) & ((1u << n) - 1));
    pos_ += static_cast<uint64_t>(n);
    return v;
}
