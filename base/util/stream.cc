/*
 * Keeps a growable, always 0-terminated text in a malloc'd block owned through FwStream_impl.
 * Every write goes through append, which calls reserve to double the block until the new bytes and
 * the closing 0 fit, then copies and re-terminates. A failed allocation never throws: the text
 * stays as it was, and a stream with no storage reads as "" of length 0. The FwStream* functions
 * wrap the methods and accept a null stream, which FwStreamCreate can return.
 */
#include "base/util/stream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

class FwStream_impl {
public:
    char *start;
    char *end; // start + capacity
    char *pos; // write position; a 0 byte always follows the text
};

static constexpr size_t kFirstSize = 512;

// Doubles the buffer until n more bytes and the closing 0 fit. False when
// memory runs out; the text is then unchanged.
static bool reserve(FwStream_impl *s, size_t n)
{
    if (!s->start)
        return false;
    size_t used = size_t(s->pos - s->start);
    size_t capacity = size_t(s->end - s->start);
    // The strict >= keeps a byte for the closing 0: with 500 bytes used and n of 12, 512 is not
    // enough, so the capacity doubles to 1024.
    while (used + n >= capacity) {
        // Doubling stops before the capacity would wrap round.
        if (capacity > SIZE_MAX / 2)
            return false;
        capacity *= 2;
    }
    if (capacity == size_t(s->end - s->start))
        return true;
    // When realloc fails it keeps the old block, so the text and the pointers stay valid.
    char *start = static_cast<char *>(realloc(s->start, capacity));
    if (!start)
        return false;
    s->start = start;
    s->end = start + capacity;
    s->pos = start + used;
    return true;
}

static void append(FwStream_impl *s, const char *text, size_t n)
{
    // A failed reserve drops the whole piece, so nothing partial is ever written.
    if (!reserve(s, n))
        return;
    memcpy(s->pos, text, n);
    s->pos += n;
    *s->pos = 0;
}

// If either allocation fails, impl or start stays null, and every method checks for that before
// touching the buffer.
FwStream::FwStream() : impl(new (std::nothrow) FwStream_impl{nullptr, nullptr, nullptr})
{
    if (!impl)
        return;
    impl->start = static_cast<char *>(malloc(kFirstSize));
    if (!impl->start)
        return;
    impl->end = impl->start + kFirstSize;
    impl->pos = impl->start;
    *impl->pos = 0;
}

FwStream::~FwStream()
{
    if (!impl)
        return;
    free(impl->start);
    delete impl;
}

void FwStream::Puts(const char *text)
{
    if (impl && text)
        append(impl, text, strlen(text));
}

void FwStream::Putc(char c)
{
    if (impl)
        append(impl, &c, 1);
}

int FwStream::Pword(const char *first, const char *second)
{
    if (!first)
        return 0;
    Puts(first);
    Puts(second);
    return 1;
}

int FwStream::Pwordl(const char *first, const char *second)
{
    for (const char *p = first; p && *p; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c == ' ')
            c = '_';
        // Each character goes through Putc, so any of them may grow the buffer.
        Putc(c);
    }
    Puts(second);
    return 1;
}

int FwStream::Chop(int length)
{
    int before = Length();
    // Example: with "abcdef", Chop(4) leaves "abcd" and returns 6, while Chop(10) or Chop(-1)
    // leave the text alone and still return 6.
    if (impl && impl->start && length >= 0 && before >= length) {
        impl->pos = impl->start + length;
        *impl->pos = 0;
    }
    return before;
}

void FwStream::Reset()
{
    if (!impl || !impl->start)
        return;
    impl->pos = impl->start;
    *impl->pos = 0;
}

const char *FwStream::GetBuf() const
{
    return impl && impl->start ? impl->start : "";
}

int FwStream::Length() const
{
    return impl && impl->start ? int(impl->pos - impl->start) : 0;
}

// Because this is noexcept, new FwStream() gives null when malloc fails and does not run the
// constructor.
void *FwStream::operator new(size_t size) noexcept
{
    return malloc(size);
}

void FwStream::operator delete(void *p)
{
    free(p);
}

FwStream *FwStreamCreate()
{
    return new FwStream();
}

void FwStreamDestroy(FwStream *stream)
{
    delete stream;
}

void FwStreamPuts(FwStream *stream, const char *text)
{
    if (stream)
        stream->Puts(text);
}

void FwStreamPutc(FwStream *stream, char c)
{
    if (stream)
        stream->Putc(c);
}

int FwStreamPword(FwStream *stream, const char *first, const char *second)
{
    return stream ? stream->Pword(first, second) : 0;
}

int FwStreamPwordl(FwStream *stream, const char *first, const char *second)
{
    return stream ? stream->Pwordl(first, second) : 0;
}

int FwStreamChop(FwStream *stream, int length)
{
    return stream ? stream->Chop(length) : 0;
}

void FwStreamReset(FwStream *stream)
{
    if (stream)
        stream->Reset();
}

const char *FwStreamGetBuf(FwStream *stream)
{
    return stream ? stream->GetBuf() : nullptr;
}

int FwStreamGetLength(FwStream *stream)
{
    return stream ? stream->Length() : 0;
}
