// Reads arbitrary bytes as the text form and as the binary form of a set,
// both with a namespace whose sets the input may name. Whatever the input,
// releasing the result once must leave every namespace set with the holds
// it had before: a result that is a namespace set carries a hold of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "base/set/EncodeSet.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "support/fuzz_quiet.h"

// Two tables: dflt (with a member), any (a leaf) and shared (also a member
// of dflt); other in the second table.
static fwset *make_names()
{
    fwset *dflt = fwobj_new("dflt");
    fwobj_put(dflt, "x", "1");
    fwset *shared = fwobj_new("shared");
    fwobj_put(shared, "a", "1");
    fwobj_putobj(dflt, "s", shared);
    fwset *first = fwobj_newlist();
    fwobj_append(first, dflt);
    fwobj_append(first, fwobj_new("any"));
    fwobj_append(first, shared);
    fwset *second = fwobj_newlist();
    fwobj_append(second, fwobj_new("other"));
    fwset *names = fwobj_new("ns");
    fwobj_putobj(names, "t", first);
    fwobj_putobj(names, "u", second);
    return names;
}

struct Held {
    fwset *set;
    int count;
};

static void collect(fwset *set, std::vector<Held> &out)
{
    out.push_back({set, set->getcount()});
    fwset_iterator it(set);
    while (fwset *v = it.next())
        collect(v, out);
}

static std::vector<Held> g_holds;

static void fail(const char *form, const Held &h, int count)
{
    fprintf(stderr, "%s read: namespace set %s has %d holds, expected %d\n", form, h.set->getname(), count,
            h.count);
    abort();
}

// Releases the result once and checks the holds of every namespace set.
static void release(fwset *result, const char *form)
{
    for (const Held &h : g_holds)
        if (h.set == result && result->getcount() != h.count + 1)
            fail(form, {h.set, h.count + 1}, result->getcount());
    fwset_destroy(result);
    for (const Held &h : g_holds)
        if (h.set->getcount() != h.count)
            fail(form, h, h.set->getcount());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    if (size > 1 << 20)
        return 0;
    static fwset *names = [] {
        fwset *n = make_names();
        collect(n, g_holds);
        return n;
    }();
    std::string text(reinterpret_cast<const char *>(data), size);
    release(sio_sreadx(text.c_str(), names), "text");
    release(DecodeFwset(data, static_cast<int>(size), names), "binary");
    return 0;
}
