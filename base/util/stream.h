// Growable text buffer that the library's printers append to. The text is
// always followed by a 0 byte; the buffer starts at 512 bytes and doubles.
#pragma once

#include <cstddef>

class FwStream_impl;

class FwStream {
public:
    FwStream();
    ~FwStream();
    FwStream(const FwStream &) = delete;
    FwStream &operator=(const FwStream &) = delete;

    void Puts(const char *text);
    void Putc(char c);
    // Appends first, then second (which may be null); 0 without writing
    // anything when first is null, else 1.
    int Pword(const char *first, const char *second);
    // As Pword, with first lowered to lower case and its blanks turned into
    // "_"; a null first counts as empty. Always 1.
    int Pwordl(const char *first, const char *second);
    // Cuts the text to length when it is at least that long; returns the
    // length before the cut.
    int Chop(int length);
    void Reset();
    const char *GetBuf() const;
    int Length() const;

    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

private:
    FwStream_impl *impl;
};

FwStream *FwStreamCreate();
void FwStreamDestroy(FwStream *stream);
void FwStreamPuts(FwStream *stream, const char *text);
void FwStreamPutc(FwStream *stream, char c);
int FwStreamPword(FwStream *stream, const char *first, const char *second);
int FwStreamPwordl(FwStream *stream, const char *first, const char *second);
int FwStreamChop(FwStream *stream, int length);
void FwStreamReset(FwStream *stream);
const char *FwStreamGetBuf(FwStream *stream);
int FwStreamGetLength(FwStream *stream);
