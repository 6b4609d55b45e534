// Reads arbitrary bytes as a datagram body with every item letter: first all
// letters in one dg_scanf call, then a sequence of letters chosen by the
// input, one '+' call each. Whatever a reading gives must lie inside the body.
//
// Input: byte 0 the number of chosen letters (low 4 bits), then one byte per
// letter, then the array capacity for D (low 4 bits), then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/debug/debug.h"
#include "base/set/fwset.h"
#include "session/codec/dg.h"
#include "support/fuzz_quiet.h"

static const char kLetters[] = "chdLapsbDi +x";

struct Outputs {
    char c;
    int16_t h;
    int32_t d;
    int64_t l;
    uint32_t a;
    uint16_t p;
    char *s;
    char *b;
    int n;
    int capacity;
    int arr[16];
    NexalInfo info;
};

static void check(bool ok)
{
    if (!ok)
        abort();
}

// Strings and blocks must point into the body, strings ending at their NUL;
// the only negative block length read is -1, the null block.
static void check_outputs(const _NexalDatagram &dg, const Outputs &o, char letter)
{
    const char *end = dg.body + dg.length;
    check(dg.cursor >= 0 && dg.cursor <= dg.length);
    if (letter == 's' && o.s[0] != '\0')
        check(o.s >= dg.body && o.s < end && memchr(o.s, '\0', static_cast<size_t>(end - o.s)));
    if (letter == 'b')
        check(o.n == -1 ? o.b == nullptr : o.n >= 0 && o.b >= dg.body && o.n <= end - o.b);
    if (letter == 'D')
        check(static_cast<unsigned>(o.n) <= static_cast<unsigned>(o.capacity));
}

static int scan_one(_NexalDatagram *dg, const char *format, char letter, Outputs *o)
{
    switch (letter) {
    case 'c':
        return dg_scanf(dg, format, &o->c);
    case 'h':
        return dg_scanf(dg, format, &o->h);
    case 'd':
        return dg_scanf(dg, format, &o->d);
    case 'L':
        return dg_scanf(dg, format, &o->l);
    case 'a':
        return dg_scanf(dg, format, &o->a);
    case 'p':
        return dg_scanf(dg, format, &o->p);
    case 's':
        return dg_scanf(dg, format, &o->s);
    case 'b':
        return dg_scanf(dg, format, &o->b, &o->n);
    case 'D':
        o->n = o->capacity;
        return dg_scanf(dg, format, &o->n, o->arr);
    case 'i':
        return dg_scanf(dg, format, &o->info);
    default:
        return dg_scanf(dg, format);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    if (size < 2)
        return 0;
    size_t count = data[0] & 0x0F;
    if (size < count + 2)
        return 0;
    const uint8_t *chosen = data + 1;
    Outputs o = {};
    o.capacity = data[count + 1] & 0x0F;
    o.info.type = NEXAL_INFO_SET;
    // An exact-size copy, so that any read past the body is caught.
    std::vector<char> body(data + count + 2, data + size);
    _NexalDatagram dg;
    dg_create(&dg, nullptr, 0x400, body.data(), static_cast<int>(body.size()));

    int all_count = o.capacity;
    if (dg_scanf(&dg, "chdLapsbDi", &o.c, &o.h, &o.d, &o.l, &o.a, &o.p, &o.s, &o.b, &o.n, &all_count, o.arr,
                 &o.info) == 0)
        check(dg.cursor <= dg.length && all_count <= o.capacity);
    fwset_destroy(o.info.set);
    o.info.set = nullptr;

    dg_start_get(&dg);
    for (size_t i = 0; i < count; ++i) {
        char letter = kLetters[chosen[i] % (sizeof kLetters - 1)];
        char format[3] = {'+', letter, '\0'};
        if (scan_one(&dg, format, letter, &o) == 0)
            check_outputs(dg, o, letter);
        fwset_destroy(o.info.set);
        o.info.set = nullptr;
    }
    return 0;
}
