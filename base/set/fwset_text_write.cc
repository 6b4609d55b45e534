// Writers of the text form: "(name" then one line per attribute
// (tabs, ":", the attribute name, a blank, the value) and ")" on a line of its
// own; a set without attributes on one line; a set already in scope as its
// bare name.
#include <cstdlib>
#include <cstring>

#include "base/set/FwAtom.h"
#include "base/set/FwScope.h"
#include "base/set/fwset.h"
#include "base/set/internal/sio_state.h"
#include "base/set/sio.h"

namespace {

// Characters a word may hold and still be written bare; any other character makes it quoted.
bool is_bare_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '@' || c == '!';
}

bool is_bare_word(const char *w)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(w); *p; ++p)
        if (!is_bare_char(*p))
            return false;
    return true;
}

// Where the text goes: a NUL-terminated buffer with an end (growable or the
// caller's), or a locked stream.
class SioOut {
public:
    // Writes the NUL at once, so an empty output is a valid string; buf must have at least one
    // byte.
    SioOut(global_vars_t &st, char *buf, char *end) : st_(st), buf_(buf), pos_(buf), end_(end), fp_(nullptr)
    {
        *pos_ = '\0';
    }
    SioOut(global_vars_t &st, FILE *fp) : st_(st), buf_(nullptr), pos_(nullptr), end_(nullptr), fp_(fp) {}

    // In a buffer, a character needs 3 free bytes: itself, the NUL and one more.
    bool putc(char c) { return fp_ ? putc_unlocked(c, fp_) != EOF : put(&c, 1, false, 2); }
    bool tabs(int n)
    {
        for (int i = 0; i < n; ++i)
            if (!putc('\t'))
                return false;
        return true;
    }
    bool word(const FwAtom &atom);
    char *text() const { return buf_; }
    size_t length() const { return static_cast<size_t>(pos_ - buf_); }
    bool stream_failed() const { return fp_ && ferror(fp_); }

private:
    bool put(const char *s, size_t n, bool quoted, size_t spare);
    bool grow();

    global_vars_t &st_;
    char *buf_;
    char *pos_;
    char *end_;
    FILE *fp_;
};

// Doubles the per-thread buffer, keeping its text; the old copy is wiped
// first when it may hold a secure value.
bool SioOut::grow()
{
    // Only the per-thread buffer grows; when a caller's buffer fills, the write fails. outsize is
    // an int32, hence the cap on the doubled size.
    if (!st_.growable)
        return false;
    size_t used = length();
    size_t size = static_cast<size_t>(st_.outsize) * 2;
    if (size > 0x7fffffff)
        return false;
    auto *bigger = static_cast<char *>(malloc(size));
    if (!bigger)
        return false;
    memcpy(bigger, buf_, used + 1);
    if (st_.secure_written)
        explicit_bzero(buf_, used);
    sio__discarded(buf_, used);
    free(buf_);
    st_.outbuf = buf_ = bigger;
    st_.outsize = static_cast<int32_t>(size);
    pos_ = buf_ + used;
    end_ = buf_ + size;
    return true;
}

// A piece goes in only when `spare` bytes remain after it, so that the
// terminating NUL always fits.
bool SioOut::put(const char *s, size_t n, bool quoted, size_t spare)
{
    size_t total = n + (quoted ? 2 : 0);
    // Example: a quoted word of 3 bytes needs 3 + 2 quotes + 2 spare = 7 free bytes.
    while (static_cast<size_t>(end_ - pos_) < total + spare)
        if (!grow())
            return false;
    if (quoted)
        *pos_++ = '"';
    for (size_t i = 0; i < n; ++i)
        *pos_++ = quoted && s[i] == '"' ? '\'' : s[i];
    if (quoted)
        *pos_++ = '"';
    *pos_ = '\0';
    return true;
}

bool SioOut::word(const FwAtom &atom)
{
    const char *w = atom;
    // The flag is set before writing, so the next call wipes the buffer even if this write fails.
    if (atom.IsSecure())
        st_.secure_written = true;
    size_t n = strlen(w);
    // An empty name writes nothing. An unnamed set starts with "(" directly followed by a newline
    // or ")". An empty attribute name gives ": ", which the reader reads back as the empty name.
    if (n == 0)
        return true;
    bool bare = is_bare_word(w);
    if (!fp_)
        return put(w, n, !bare, bare ? 3 : 2);
    if (bare) {
        for (size_t i = 0; i < n; ++i)
            if (putc_unlocked(w[i], fp_) == EOF)
                return false;
        return true;
    }
    // A quoted word is translated in a local buffer, or a heap copy when long.
    char local[8192];
    char *t = n + 2 <= sizeof local ? local : static_cast<char *>(malloc(n + 2));
    if (!t)
        return false;
    t[0] = '"';
    for (size_t i = 0; i < n; ++i)
        t[i + 1] = w[i] == '"' ? '\'' : w[i];
    t[n + 1] = '"';
    bool ok = fwrite(t, 1, n + 2, fp_) == n + 2;
    // The translated copy is wiped after writing, since it may hold a secure value.
    explicit_bzero(t, n + 2);
    sio__discarded(t, n + 2);
    if (t != local)
        free(t);
    return ok;
}

struct WriteMode {
    bool skip_ul;  // leave out attributes whose names begin with "_"
    bool oldstyle; // a name already defined is written as a reference
};

// A set is written as a reference only when a reader, which resolves names
// in the same scope, would find this very set under its name.
bool write_set(SioOut &out, FwScope *scope, fwset *set, int depth, WriteMode mode)
{
    const FwAtom &name = set->getnamea();
    bool named = *static_cast<const char *>(name) != '\0';
    // Unnamed sets are never written as references and never added to the scope.
    if (named) {
        fwset *def = scope->Get(name.Identity());
        // In oldstyle mode, any set defined under this name is written as a reference, even a
        // different set.
        if (def && (def == set || mode.oldstyle))
            return out.word(name) && out.putc('\n');
    }
    if (!out.putc('(') || !out.word(name))
        return false;
    fwattrlist *list = set->getattrlist();
    if (list && list->count > 0) {
        // Pushing before the attributes and adding after the closing parenthesis mirror the
        // reader's order, so references inside resolve as the reader will resolve them. Example:
        // set a with attribute x holding set b is written as "(a\n\t:x (b)\n)\n", and a later
        // attribute holding the same b is written as "b".
        if (!out.putc('\n') || scope->Push(set) < 0)
            return false;
        for (fwattrnode *n = list->head; n; n = n->next) {
            fwset *value = n->value;
            if (!value || (mode.skip_ul && static_cast<const char *>(n->name)[0] == '_'))
                continue;
            if (!out.tabs(depth + 1) || !out.putc(':') || !out.word(n->name) || !out.putc(' ') ||
                !write_set(out, scope, value, depth + 1, mode))
                return false;
        }
        scope->Pop();
        // A set with attributes closes on its own line at its own depth; a set without attributes
        // closes on the line of its name.
        if (!out.tabs(depth))
            return false;
    }
    if (!out.putc(')') || !out.putc('\n'))
        return false;
    // Defining the set after writing it lets a later occurrence in this scope be written as its
    // bare name.
    if (named && scope->Add(name.Identity(), set) < 0) {
        fwset *top = scope->GetTop();
        sio__record(SIO_CANTADD, "ERROR: Cannot define <%s::%s>", top ? top->getname() : "", set->getname());
        return false;
    }
    return true;
}

char *swrite(char *buf, int size, fwset *set, fwset *names, WriteMode mode)
{
    if (buf && size < 1)
        return nullptr;
    global_vars_t &st = sio__state();
    // A null buf selects the per-thread buffer, which every such call on the thread reuses. The
    // previous text is wiped first only when it held a secure word, and outlen records its length
    // for that wipe.
    if (!buf) {
        if (st.outbuf && st.secure_written)
            explicit_bzero(st.outbuf, st.outlen);
        st.secure_written = false;
        st.outlen = 0;
        if (!st.outbuf) {
            st.outbuf = static_cast<char *>(malloc(static_cast<size_t>(st.outsize)));
            if (!st.outbuf)
                return nullptr;
        }
        buf = st.outbuf;
        size = st.outsize;
        st.growable = 1;
    } else {
        st.growable = 0;
    }
    SioOut out(st, buf, buf + size);
    if (!set)
        return buf;
    fwset_lock();
    // The lock covers only the write. The scope built from names lives only for this call.
    st.oldstyle = mode.oldstyle;
    FwScope *scope = sio_namesp(nullptr, names, 0);
    bool ok = write_set(out, scope, set, 0, mode);
    cs_stack_destroy(scope);
    st.oldstyle = 0;
    fwset_unlock();
    if (st.growable)
        st.outlen = out.length();
    // On failure, the text written so far stays in the buffer but null is returned. A result in
    // the per-thread buffer lasts only until the next such call on the thread.
    return ok ? out.text() : nullptr;
}

int dump(FILE *fp, fwset *set, FwScope *scope, int depth, WriteMode mode)
{
    if (!set)
        return 0;
    global_vars_t &st = sio__state();
    fwset_lock();
    // The stream is locked after the set lock and held for the whole set, so other threads' output
    // cannot interleave; putc_unlocked relies on this lock.
    flockfile(fp);
    SioOut out(st, fp);
    bool ok = write_set(out, scope, set, depth, mode) && !out.stream_failed();
    funlockfile(fp);
    fwset_unlock();
    return ok ? 0 : -1;
}

int dump_names(FILE *fp, fwset *set, fwset *names, WriteMode mode)
{
    if (!set)
        return 0;
    FwScope *scope = sio_namesp(nullptr, names, 0);
    int rc = dump(fp, set, scope, 0, mode);
    cs_stack_destroy(scope);
    return rc;
}

// kPlain leaves out "_" attributes, kUnderscore writes them, and kOld leaves them out and writes
// any already defined name as a reference.
constexpr WriteMode kPlain{true, false};
constexpr WriteMode kUnderscore{false, false};
constexpr WriteMode kOld{true, true};

} // namespace

char *sio_swrite(char *buf, int size, fwset *set)
{
    return swrite(buf, size, set, nullptr, kPlain);
}

char *sio_swrite_ul(char *buf, int size, fwset *set)
{
    return swrite(buf, size, set, nullptr, kUnderscore);
}

char *sio_swrite_old(char *buf, int size, fwset *set)
{
    return swrite(buf, size, set, nullptr, kOld);
}

char *sio_swritex(char *buf, int size, fwset *set, fwset *names)
{
    return swrite(buf, size, set, names, kPlain);
}

char *sio_swritex_ul(char *buf, int size, fwset *set, fwset *names)
{
    return swrite(buf, size, set, names, kUnderscore);
}

int sio_strdump(char *buf, int size, fwset *set, fwset *names)
{
    return sio_swritex(buf, size, set, names) ? 0 : -1;
}

int sio_strdump_ul(char *buf, int size, fwset *set, fwset *names)
{
    return sio_swritex_ul(buf, size, set, names) ? 0 : -1;
}

int sio_write(FILE *fp, fwset *set)
{
    // The text is built in the per-thread buffer and written in one fwrite; a null fp means
    // stdout.
    char *text = sio_swrite(nullptr, 0, set);
    if (!text)
        return -1;
    size_t len = strlen(text);
    return fwrite(text, 1, len, fp ? fp : stdout) == len ? 0 : -1;
}

int sio_writex(FILE *fp, fwset *set, fwset *names)
{
    // Unlike sio_write, this writes to the stream directly, with names as the scope.
    return sio_dump(fp ? fp : stdout, set, names);
}

int sio_dump(FILE *fp, fwset *set, fwset *names)
{
    return dump_names(fp, set, names, kPlain);
}

int sio_dump_ul(FILE *fp, fwset *set, fwset *names)
{
    return dump_names(fp, set, names, kUnderscore);
}

// Uses the caller's scope, which it neither creates nor destroys; indentation starts at depth
// tabs.
int sio_putfwset(FILE *fp, fwset *set, FwScope *scope, int depth)
{
    return dump(fp, set, scope, depth, kPlain);
}
