// The hash and compare functions of the key kinds.
#include <cstdint>
#include <cstring>

#include "base/container/hash.h"

// Shift-xor hash over n bytes, each read as a signed char. A byte of 0xFF adds 0xFFFFFFFF, which
// subtracts 1 modulo 2^32, so bytes of 0x80 and above lower the hash.
static unsigned int signed_bytes_hash(unsigned int h, const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        h = ((h << 5) ^ (h >> 3)) + static_cast<unsigned int>(static_cast<signed char>(p[i]));
    return h;
}

static int bytes_order(const void *a, const void *b, size_t n)
{
    // memcmp's result is reduced to -1, 0 or 1; with n of 0, every pair compares equal.
    int rc = n ? memcmp(a, b, n) : 0;
    return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
}

unsigned int hash_intvalue(const void *key, intptr_t)
{
    // Only the bits that fit an unsigned int are kept. Where pointers are wider, keys that differ
    // only in their high bits share a hash.
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(key));
}

int hash_intcmp(const void *stored, const void *searched, intptr_t)
{
    // Tests equality only: 0 for the same pointer and 1 otherwise, with no ordering.
    return stored != searched;
}

unsigned int hash_strvalue(const void *key, intptr_t)
{
    const char *s = static_cast<const char *>(key);
    return signed_bytes_hash(0, reinterpret_cast<const unsigned char *>(s), strlen(s));
}

int hash_strcmp(const void *stored, const void *searched, intptr_t)
{
    return strcmp(static_cast<const char *>(stored), static_cast<const char *>(searched));
}

unsigned int hash_bytevalue(const void *key, intptr_t length)
{
    // A non-positive length hashes every key to 0, and hash_bytecmp then treats every pair of keys
    // as equal.
    if (length <= 0)
        return 0;
    const unsigned char *p = static_cast<const unsigned char *>(key);
    unsigned int h = p[0];
    for (intptr_t i = 1; i < length; ++i)
        h = ((h >> 23) + p[i]) ^ (h << 8);
    // Folding the high half into the low half lets a small bucket mask see the high bits.
    return h + (h >> 16);
}

int hash_bytecmp(const void *stored, const void *searched, intptr_t length)
{
    return bytes_order(stored, searched, length > 0 ? static_cast<size_t>(length) : 0);
}

unsigned int hash_addr6value(const void *key, intptr_t)
{
    return signed_bytes_hash(0, static_cast<const unsigned char *>(key), 16);
}

int hash_addr6cmp(const void *stored, const void *searched, intptr_t)
{
    return bytes_order(stored, searched, 16);
}

unsigned int hash_hvuaddrvalue(const void *key, intptr_t)
{
    return signed_bytes_hash(0, static_cast<const unsigned char *>(key), 20);
}

int hash_hvuaddrcmp(const void *stored, const void *searched, intptr_t)
{
    return bytes_order(stored, searched, 20);
}

// The tagged address record as the address helpers lay it out: 16 address
// bytes (an IPv4 address in the first four) and the type.
struct tagged_address {
    unsigned char addr[16];
    int32_t type;
};

static size_t tagged_length(const tagged_address *a)
{
    if (a->type == 1)
        return 4;
    if (a->type == 2)
        return 16;
    return 0;
}

unsigned int hash_hvxaddrvalue(const void *key, intptr_t)
{
    tagged_address a;
    // Copying the record out avoids reading the type through a key pointer that may not be
    // aligned.
    memcpy(&a, key, sizeof a);
    // IPv4 hashes only its first 4 bytes, so the other 12 never change the bucket. Records of
    // unknown type all hash to 0.
    size_t n = tagged_length(&a);
    if (!n)
        return 0;
    // Seeding with the length separates an IPv4 address from an IPv6 address with the same leading
    // bytes.
    return signed_bytes_hash(static_cast<unsigned int>(n), a.addr, n);
}

// IPv4 sorts before IPv6; IPv4 addresses compare as unsigned 32-bit values,
// IPv6 addresses byte by byte; other types by the whole record.
int hash_hvxaddrcmp(const void *stored, const void *searched, intptr_t)
{
    tagged_address a, b;
    memcpy(&a, stored, sizeof a);
    memcpy(&b, searched, sizeof b);
    // If either side has an unknown type, the records compare by all 16 address bytes, then by
    // type.
    bool known = (a.type == 1 || a.type == 2) && (b.type == 1 || b.type == 2);
    if (!known) {
        int rc = bytes_order(a.addr, b.addr, 16);
        if (rc)
            return rc;
        return a.type < b.type ? -1 : (a.type > b.type ? 1 : 0);
    }
    if (a.type != b.type)
        return a.type == 1 ? -1 : 1;
    if (a.type == 2)
        return bytes_order(a.addr, b.addr, 16);
    uint32_t x, y;
    // The four bytes are read as a native uint32_t, so IPv4 order follows host byte order.
    memcpy(&x, a.addr, 4);
    memcpy(&y, b.addr, 4);
    return x < y ? -1 : (x > y ? 1 : 0);
}
