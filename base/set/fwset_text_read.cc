// Reader of the text form. Between tokens it skips blanks (space, tab, 0xFF),
// newlines (counted) and "#" comments; a value is "(" name attributes ")" or a
// bare or quoted word naming a set defined in scope.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/set/FwAtom.h"
#include "base/set/FwScope.h"
#include "base/set/fwset.h"
#include "base/set/internal/sio_state.h"
#include "base/set/sio.h"

namespace {

enum : unsigned char {
    kBlank = 1,     // skipped between tokens
    kEndLine = 2,   // ends a line or a comment
    kEndQuoted = 4, // ends a quoted word
    kEndBare = 8,   // ends a bare word
};

constexpr int kEof = -1;

// Indexed by character + 1, so that end of input (-1) has entry 0.
unsigned char g_class[257];

bool has_class(int c, unsigned char cls)
{
    return g_class[c + 1] & cls;
}

fwset *const kLeftOut = reinterpret_cast<fwset *>(1);

// Bytes come from a NUL-terminated string or a stream read in blocks of 8192;
// one byte before the read position is kept for a pushed-back character.
class SioIn {
public:
    explicit SioIn(const char *text) : str_(reinterpret_cast<const unsigned char *>(text)), fp_(nullptr) {}
    explicit SioIn(FILE *fp) : str_(nullptr), fp_(fp) {}
    ~SioIn()
    {
        if (fp_) {
            explicit_bzero(buf_, sizeof buf_);
            sio__discarded(buf_, sizeof buf_);
        }
    }
    SioIn(const SioIn &) = delete;
    SioIn &operator=(const SioIn &) = delete;

    int get()
    {
        if (str_)
            return *str_ ? *str_++ : kEof;
        if (pos_ == len_) {
            size_t n = fread(buf_ + 1, 1, sizeof buf_ - 1, fp_);
            if (n == 0)
                return kEof;
            pos_ = 1;
            len_ = n + 1;
        }
        return buf_[pos_++];
    }

    void unget(int c)
    {
        if (c == kEof)
            return;
        if (str_) {
            --str_;
            return;
        }
        if (pos_ == 0) {
            fputs("fwsetio: ungetc index < 0 \n", stderr);
            return;
        }
        buf_[--pos_] = static_cast<unsigned char>(c);
    }

private:
    const unsigned char *str_;
    FILE *fp_;
    unsigned char buf_[8192 + 1];
    size_t pos_ = 0;
    size_t len_ = 0;
};

// A word being collected: a local buffer that moves to the heap and doubles.
// Its bytes are wiped when it goes, since a word may be a secure value.
class Word {
public:
    Word() : data_(local_), cap_(sizeof local_) {}
    ~Word()
    {
        explicit_bzero(data_, len_);
        sio__discarded(data_, len_);
        if (data_ != local_)
            free(data_);
    }
    Word(const Word &) = delete;
    Word &operator=(const Word &) = delete;

    bool add(int c)
    {
        if (len_ + 1 == cap_ && !grow())
            return false;
        data_[len_++] = static_cast<char>(c);
        return true;
    }
    const char *text()
    {
        data_[len_] = '\0';
        return data_;
    }

private:
    bool grow()
    {
        auto *bigger = static_cast<char *>(malloc(cap_ * 2));
        if (!bigger) {
            sio__record(SIO_TOOLONG, data_ == local_ ? "ERROR: Cannot get name." : "ERROR: Cannot get name");
            return false;
        }
        memcpy(bigger, data_, len_);
        explicit_bzero(data_, len_);
        sio__discarded(data_, len_);
        if (data_ != local_)
            free(data_);
        data_ = bigger;
        cap_ *= 2;
        return true;
    }

    char local_[8192];
    char *data_;
    size_t cap_;
    size_t len_ = 0;
};

enum class Tok { kWord, kEnd, kFail };

class Reader {
public:
    Reader(SioIn &in, FwScope *scope) : in_(in), scope_(scope), st_(sio__state()) {}
    fwset *value(bool required);

private:
    int skip();
    Tok name_token(bool required, bool *paren, FwAtom *out);
    Tok attr_name(FwAtom *out);
    const char *top_name() const
    {
        fwset *top = scope_->GetTop();
        return top ? top->getname() : "";
    }
    fwset *fail(fwset *set, bool pop)
    {
        if (pop)
            scope_->Pop();
        fwset_destroy(set);
        return nullptr;
    }

    SioIn &in_;
    FwScope *scope_;
    global_vars_t &st_;
};

// Skips blanks, newlines and comments; returns the next character.
int Reader::skip()
{
    for (;;) {
        int c = in_.get();
        if (c == '\n') {
            st_.line++;
        } else if (c == '#') {
            do
                c = in_.get();
            while (!has_class(c, kEndLine));
            if (c == kEof)
                return kEof;
            if (c == '\n')
                st_.line++;
        } else if (c == kEof || !has_class(c, kBlank)) {
            return c;
        }
    }
}

Tok Reader::name_token(bool required, bool *paren, FwAtom *out)
{
    int c = skip();
    if (c == kEof) {
        if (required)
            sio__record(SIO_EOF, "ERROR: Cannot get name");
        return Tok::kEnd;
    }
    *paren = c == '(';
    if (*paren)
        c = in_.get();
    Word w;
    if (c == '"') {
        while ((c = in_.get()) != kEof && !has_class(c, kEndQuoted))
            if (!w.add(c))
                return Tok::kFail;
    } else {
        while (!has_class(c, kEndBare)) {
            if (!w.add(c))
                return Tok::kFail;
            c = in_.get();
        }
        in_.unget(c);
    }
    *out = FwAtom(w.text());
    return Tok::kWord;
}

static bool is_white(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

Tok Reader::attr_name(FwAtom *out)
{
    int c = skip();
    bool paren;
    if (c == kEof) {
        sio__record(SIO_EOF, "ERROR: Cannot get attribute name");
        return Tok::kFail;
    }
    if (c == ')')
        return Tok::kEnd;
    if (c == ':') {
        c = in_.get();
        if (is_white(c)) {
            if (c == '\n')
                st_.line++;
            *out = FwAtom::EMPTY_STRING_ATOM;
            return Tok::kWord;
        }
        in_.unget(c);
        return name_token(true, &paren, out) == Tok::kWord ? Tok::kWord : Tok::kFail;
    }
    in_.unget(c);
    FwAtom word;
    if (name_token(true, &paren, &word) == Tok::kWord)
        sio__record(SIO_SYNTAX, "ERROR: Bad format at name <%s>", static_cast<const char *>(word));
    return Tok::kFail;
}

// Reads one value: a new set, a set found in scope, kLeftOut for a reference
// the no-scope handler left out, or null on failure.
fwset *Reader::value(bool required)
{
    bool paren = false;
    FwAtom name;
    if (name_token(required, &paren, &name) != Tok::kWord)
        return nullptr;
    if (!paren) {
        if (fwset *def = scope_->Get(name.Identity()))
            return def;
        if (sio_noscope_handler)
            return sio_noscope_handler(name);
        sio__record(SIO_NOSCOPE, "ERROR: Cannot use <%s::%s>", top_name(), static_cast<const char *>(name));
        return nullptr;
    }
    auto *set = new fwset(name, nullptr, 0);
    if (scope_->Push(set) < 0)
        return fail(set, false);
    for (;;) {
        FwAtom attr;
        Tok t = attr_name(&attr);
        if (t == Tok::kFail)
            return fail(set, true);
        if (t == Tok::kEnd)
            break;
        fwset *v = value(true);
        if (!v)
            return fail(set, true);
        if (v == kLeftOut)
            continue;
        if (set->append(attr, v) != 0) {
            sio__record(SIO_CANTADD, "ERROR: Cannot add  <%s> to <%s>", static_cast<const char *>(attr),
                        set->getname());
            return fail(set, true);
        }
    }
    if (scope_->Pop() < 0)
        return fail(set, false);
    if (*set->getname() == '\0')
        return set;
    if (scope_->Add(name.Identity(), set) < 0) {
        sio__record(SIO_CANTADD, "ERROR: Cannot define <%s::%s>", top_name(), set->getname());
        return fail(set, false);
    }
    return set;
}

fwset *read_top(SioIn &in, fwset *names)
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, sio_init_token_tab);
    fwset_lock();
    global_vars_t &st = sio__state();
    st.nerrors = 0;
    st.last_code = 0;
    FwScope *scope = sio_namesp(nullptr, names, 0);
    Reader reader(in, scope);
    fwset *set = reader.value(false);
    cs_stack_destroy(scope);
    if (set == kLeftOut)
        set = nullptr;
    // A set that others hold already (a predefined set named by the whole
    // input) gets a hold for the caller, who releases any result once.
    if (set && set->getcount() > 0)
        fwset_save(set);
    fwset_unlock();
    return set;
}

} // namespace

void sio_init_token_tab()
{
    memset(g_class, 0, sizeof g_class);
    auto mark = [](int c, unsigned char cls) { g_class[c + 1] |= cls; };
    mark(' ', kBlank | kEndBare);
    mark('\t', kBlank | kEndBare);
    mark('\n', kEndLine | kEndBare);
    mark(')', kEndBare);
    mark('"', kEndQuoted);
    mark('\0', kEndLine | kEndQuoted | kEndBare);
    mark(kEof, kEndLine | kEndQuoted | kEndBare);
    mark(0xFF, kBlank);
}

fwset *sio_strbuild(const char *text, fwset *names)
{
    if (!text)
        return nullptr;
    SioIn in(text);
    return read_top(in, names);
}

fwset *sio_build(FILE *fp, fwset *names)
{
    if (!fp)
        return nullptr;
    SioIn in(fp);
    return read_top(in, names);
}

fwset *sio_sread(const char *text)
{
    return sio_strbuild(text, nullptr);
}

fwset *sio_sreadx(const char *text, fwset *names)
{
    return sio_strbuild(text, names);
}

fwset *sio_read(FILE *fp)
{
    return sio_build(fp, nullptr);
}

fwset *sio_readx(FILE *fp, fwset *names)
{
    return sio_build(fp, names);
}
