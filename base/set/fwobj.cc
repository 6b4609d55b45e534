// Objects, their names, and members read and written as text and numbers.
#include "base/set/fwobj.h"

#include <pthread.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/set/FwAtom.h"
#include "base/set/fwset.h"
#include "base/util/strutil.h"

// Builds a set whose own name is the given text and which has no members; its hold count starts at
// 0.
fwset *fwobj_new(const char *name)
{
    return new fwset(FwAtom(name), nullptr, 0);
}

// Makes an empty-named set with no members, the form used as a container for list items and for
// members that fwobj_getobj creates.
fwset *fwobj_newlist()
{
    return new fwset(FwAtom::EMPTY_STRING_ATOM, nullptr, 0);
}

// fwset_destroy drops one hold and frees the set only when no hold remains, returning the
// remaining count or 0.
int fwobj_destroy(fwset *obj)
{
    return fwset_destroy(obj);
}

const char *fwobj_name(fwset *obj)
{
    // A null object gives null here rather than the empty text that fwobj_get returns.
    return obj ? obj->getname() : nullptr;
}

// Only the first member named oldname is renamed; the result is 1 when one was found and 0
// otherwise.
int fwobj_rename(fwset *obj, const char *oldname, const char *newname)
{
    return obj->rename(FwAtom(oldname), FwAtom(newname));
}

int fwobj_getcount(fwset *obj)
{
    return obj->getcount();
}

// Counts every member whatever its name, and gives 0 for a null object.
int fwobj_nsons(fwset *obj)
{
    return obj ? obj->getnattr() : 0;
}

int fwobj_isempty(fwset *obj)
{
    // Differs from fwobj_empty in also requiring the object's own text to be empty, so a leaf
    // holding "x" is empty for fwobj_empty but not here.
    return *obj->getname() == '\0' && obj->getnattr() == 0;
}

int fwobj_empty(fwset *obj)
{
    return obj->getnattr() == 0;
}

// A null name writes the object's own text, which is how leaf values are held; otherwise a new
// leaf carrying the text replaces the first member of that name or is appended.
static void put_text(fwset *obj, const char *name, const char *text, int secure)
{
    // The second argument carries the secure flag into the atom, and that is all these two
    // wrappers change.
    FwAtom value(text, secure);
    if (!name) {
        obj->setname(value);
        return;
    }
    obj->set(FwAtom(name), new fwset(value, nullptr, 0));
}

void fwobj_put(fwset *obj, const char *name, const char *text)
{
    put_text(obj, name, text, 0);
}

void fwobj_put_secure(fwset *obj, const char *name, const char *text)
{
    put_text(obj, name, text, 1);
}

void fwobj_mark_secure(fwset *obj, const char *name)
{
    // Acts only when the member is found, and the lookup may be answered by the global get-failure
    // callback.
    if (fwset *v = obj->get(FwAtom(name)))
        FwAtom(v->getname(), 1);
}

// The member's text, or null when the object or the member is missing.
static const char *member_text(fwset *obj, const char *name)
{
    if (!obj)
        return nullptr;
    // A null name reads the object's own text, the same case put_text uses to write it.
    if (!name)
        return obj->getname();
    fwset *v = obj->get(FwAtom(name));
    return v ? v->getname() : nullptr;
}

// The member's text when it is present and not empty.
static const char *value_text(fwset *obj, const char *name)
{
    const char *t = member_text(obj, name);
    // An empty text counts as missing, so the typed getters below leave their output untouched for
    // "".
    return t && *t ? t : nullptr;
}

const char *fwobj_get(fwset *obj, const char *name)
{
    const char *t = member_text(obj, name);
    // Never null: a missing member reads as an empty literal. fwobj_get_safe keeps null so missing
    // and empty can be told apart.
    return t ? t : "";
}

const char *fwobj_get_safe(fwset *obj, const char *name)
{
    return member_text(obj, name);
}

const char *fwobj_iget(fwset *obj, int index)
{
    // The index counts members of every name from 0 in list order; a negative index or one past
    // the end gives null.
    fwset *v = obj->get(index);
    return v ? v->getname() : nullptr;
}

const char *fwobj_igetattr(fwset *obj, int index)
{
    return obj->getattrname(index);
}

// Reverse lookup by pointer identity: the name of the first member holding exactly this set, or
// null.
const char *fwobj_getattr(fwset *obj, fwset *value)
{
    if (fwattrlist *l = obj->getattrlist())
        for (fwattrnode *n = l->head; n; n = n->next)
            if (static_cast<fwset *>(n->value) == value)
                return n->name;
    return nullptr;
}

static bool put_formatted(fwset *obj, const char *name, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Formats into a 64-byte buffer and stores nothing when formatting fails or would be cut short,
// returning false in both cases.
static bool put_formatted(fwset *obj, const char *name, const char *fmt, ...)
{
    char text[64];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text)
        return false;
    fwobj_put(obj, name, text);
    return true;
}

fwset *fwobj_putint(fwset *obj, const char *name, int value)
{
    return put_formatted(obj, name, "%d", value) ? obj : nullptr;
}

int fwobj_getint(fwset *obj, const char *name, int *value)
{
    // Base 0 accepts prefixes, so "0x1f" reads 31 and "010" reads 8. Trailing characters are
    // ignored and the long is narrowed to int.
    const char *t = value ? value_text(obj, name) : nullptr;
    if (!t)
        return 0;
    *value = static_cast<int>(strtol(t, nullptr, 0));
    return 1;
}

fwset *fwobj_putuint(fwset *obj, const char *name, uintptr_t value)
{
    // glibc prints a null pointer with "%p" as "(nil)" and others as "0x…" hex, which
    // read_pointer_text accepts.
    return put_formatted(obj, name, "%p", reinterpret_cast<void *>(value)) ? obj : nullptr;
}

// Reads a "%p" text: "(nil)" is 0, anything else an unsigned number of any base.
static uintptr_t read_pointer_text(const char *t)
{
    if (strcmp(t, "(nil)") == 0)
        return 0;
    return static_cast<uintptr_t>(strtoull(t, nullptr, 0));
}

int fwobj_getuint(fwset *obj, const char *name, unsigned int *value)
{
    const char *t = value ? value_text(obj, name) : nullptr;
    if (!t)
        return 0;
    *value = static_cast<unsigned int>(read_pointer_text(t));
    return 1;
}

int fwobj_getuint(fwset *obj, const char *name, uintptr_t *value)
{
    const char *t = value ? value_text(obj, name) : nullptr;
    if (!t)
        return 0;
    *value = read_pointer_text(t);
    return 1;
}

int fwobj_getnum(fwset *obj, const char *name, int dflt)
{
    const char *t = value_text(obj, name);
    // Base 10 only, so "0x10" reads 0 and "010" reads 10; a missing or empty member gives dflt.
    return t ? static_cast<int>(strtol(t, nullptr, 10)) : dflt;
}

int fwobj_putint64(fwset *obj, const char *name, int64_t value)
{
    return put_formatted(obj, name, "%" PRId64, value) ? 1 : 0;
}

int fwobj_putuint64_decimal(fwset *obj, const char *name, uint64_t value)
{
    return put_formatted(obj, name, "%" PRIu64, value) ? 1 : 0;
}

int fwobj_getint64(fwset *obj, const char *name, int64_t *value)
{
    const char *t = value ? value_text(obj, name) : nullptr;
    if (!t)
        return 0;
    *value = strtoll(t, nullptr, 10);
    return 1;
}

int fwobj_getuint64_decimal(fwset *obj, const char *name, uint64_t *value)
{
    const char *t = value ? value_text(obj, name) : nullptr;
    if (!t)
        return 0;
    *value = strtoull(t, nullptr, 10);
    return 1;
}

void fwobj_putuint64(fwset *obj, const char *name, uint64_t value)
{
    // Always 18 characters with the high half first, e.g. 1 becomes "0x0000000000000001", the
    // exact shape fwobj_getuint64 demands.
    put_formatted(obj, name, "0x%08x%08x", static_cast<unsigned>(value >> 32), static_cast<unsigned>(value));
}

int fwobj_getuint64(fwset *obj, const char *name, uint64_t *value)
{
    const char *t = value ? value_text(obj, name) : nullptr;
    // Only the fixed "0x" plus 16 hex digits form is accepted; any other text returns 0.
    if (!t || t[0] != '0' || t[1] != 'x')
        return 0;
    uint64_t v = 0;
    // Each digit shifts four bits in, so "0x00000000000000ff" gives 255. The output is written
    // before the terminator check, so a longer text stores its first 16 digits yet returns 0.
    for (int i = 2; i < 18; ++i) {
        int d = new_get_hexval(static_cast<unsigned char>(t[i]));
        if (d < 0)
            return 0;
        v = v << 4 | static_cast<unsigned>(d);
    }
    *value = v;
    return t[18] == '\0';
}

void fwobj_putopaque(fwset *obj, const char *name, uintptr_t value)
{
    // Bare lowercase hex with no prefix; fwobj_getopaque reads it back in base 16.
    put_formatted(obj, name, "%" PRIxPTR, value);
}

uintptr_t fwobj_getopaque(fwset *obj, const char *name)
{
    const char *t = value_text(obj, name);
    // A missing or empty member gives 0.
    return t ? static_cast<uintptr_t>(strtoull(t, nullptr, 16)) : 0;
}

// Functions that fwobj_call may reach, keyed by their address. A number read
// from a set came from a file or a peer as often as from this process, so it
// is never called unless it names one of these.
static hv_hash *g_calls;
// Guards both lazy creation of the table and every lookup, since registration and calls may come
// from different threads.
static pthread_mutex_t g_calls_lock = PTHREAD_MUTEX_INITIALIZER;

// A null function is refused. The table is made on the first registration and maps each function's
// address to itself; the result is 0 when stored and -1 when the table cannot be made or the
// insert fails.
int fwobj_register_call(fwobj_callfn fn)
{
    if (!fn)
        return -1;
    pthread_mutex_lock(&g_calls_lock);
    if (!g_calls)
        g_calls = _hash_create(64, hash_intvalue, hash_intcmp, 0, __FILE__, __LINE__);
    int rc =
        g_calls && hash_insert(g_calls, reinterpret_cast<void *>(fn), reinterpret_cast<void *>(fn)) ? 0 : -1;
    pthread_mutex_unlock(&g_calls_lock);
    return rc;
}

int fwobj_call(fwset *obj, const char *name)
{
    uintptr_t number = 0;
    // Reads the member as a "%p" text. A missing member gives -1, and 0 or "(nil)" gives 0 without
    // calling anything.
    if (!fwobj_getuint(obj, name, &number))
        return -1;
    if (number == 0)
        return 0;
    pthread_mutex_lock(&g_calls_lock);
    void *found = g_calls ? hash_lookup(g_calls, reinterpret_cast<void *>(number)) : nullptr;
    // The lock is released before the call, so the callee may itself register functions without
    // deadlocking on this non-recursive mutex.
    pthread_mutex_unlock(&g_calls_lock);
    if (!found)
        return -1;
    // Only an address found in the table is called, with a null argument and the object itself.
    return reinterpret_cast<fwobj_callfn>(found)(nullptr, obj);
}

static void put_binary(fwset *obj, const char *name, const unsigned char *bytes, int len, int secure)
{
    // A negative length stores nothing, and an allocation failure likewise stores nothing with no
    // error reported.
    if (len < 0)
        return;
    // Two hex digits per byte plus a terminator; a length of 0 stores an empty text.
    size_t size = 2 * static_cast<size_t>(len) + 1;
    auto *text = static_cast<char *>(malloc(size));
    if (!text)
        return;
    bytes_to_string(bytes, text, len);
    put_text(obj, name, text, secure);
    // Byte strings often carry keys; the temporary text does not outlive the call.
    explicit_bzero(text, size);
    free(text);
}

void fwobj_putbinary(fwset *obj, const char *name, const unsigned char *bytes, int len)
{
    put_binary(obj, name, bytes, len, 0);
}

void fwobj__putbinary_secure(fwset *obj, const char *name, const unsigned char *bytes, int len)
{
    put_binary(obj, name, bytes, len, 1);
}

int fwobj_getbinary(fwset *obj, const char *name, unsigned char *buf, int size)
{
    const char *t = value_text(obj, name);
    if (!t)
        return -1;
    // A trailing odd digit is ignored. With text "ab01" and size 8 the count is 2; a negative size
    // gives 0; a missing or empty member gives -1.
    size_t pairs = strlen(t) / 2;
    int count = size < 0 ? 0 : (pairs < static_cast<size_t>(size) ? static_cast<int>(pairs) : size);
    if (count > 0)
        string_to_bytes(t, buf, count);
    return count;
}

int fwobj_getbinarylen(fwset *obj, const char *name)
{
    const char *t = value_text(obj, name);
    // Byte count plus one, e.g. "ab01" gives 3; -1 when the member is missing or empty.
    return t ? static_cast<int>(strlen(t) / 2 + 1) : -1;
}

void fw_printbinary(const unsigned char *bytes, int len)
{
    // Prints from the last byte down, so bytes {0x01, 0xab} print as "ab01"; a length of 0 or less
    // prints only the newline.
    for (int i = len - 1; i >= 0; --i)
        printf("%02x", bytes[i]);
    putchar('\n');
}

int fwobj_getUTF16(fwset *, const char *, uint16_t *, int)
{
    // Reports through tderrorFunc only when g_MsgTypeMaxThr exceeds 3, and returns 0 without
    // touching the buffer.
    if (g_MsgTypeMaxThr > 3)
        tderrorFunc("str_convert", 5, 0, "fwobj_getUTF16: Not implemented on platform.");
    return 0;
}

int fwobj_putUTF16(fwset *, const char *, const uint16_t *)
{
    // Stores nothing and returns -1.
    if (g_MsgTypeMaxThr > 3)
        tderrorFunc("str_convert", 5, 0, "fwobj_putUTF16: Not implemented on platform.");
    return -1;
}
