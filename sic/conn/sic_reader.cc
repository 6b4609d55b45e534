// Reading a handshake state's input through the bounded reader.
#include "sic/conn/internal/sic_reader.h"

#include "base/util/byte_reader.h"

// The rest of the input as one text of at most max bytes, its NUL counted.
static int take_rest_as_text(hvByteReader *r, size_t max, const char **text)
{
    if (r->left > max)
        return -1;
    return hvreader_take_text(r, r->left, text);
}

int sic__read_input(const void *data, int len, SicInputKind kind, size_t n, SicInput *in)
{
    *in = SicInput{0, nullptr, nullptr, 0};
    hvByteReader r = hvreader_over_int(data, len);
    in->len = int(r.left);
    int rc = 0;
    switch (kind) {
    case SicInputKind::none:
        break;
    case SicInputKind::word:
        rc = hvreader_take_be32(&r, &in->word);
        break;
    case SicInputKind::text:
        rc = take_rest_as_text(&r, n, &in->text);
        break;
    case SicInputKind::bytes:
        rc = hvreader_take_bytes(&r, n, &in->bytes);
        break;
    case SicInputKind::ignored:
        return 0;
    }
    return rc == 0 && hvreader_done(&r) ? 0 : -1;
}

uint32_t sic__input_size(SicInputKind kind, size_t n)
{
    if (kind == SicInputKind::word)
        return 4;
    return kind == SicInputKind::bytes ? uint32_t(n) : 0;
}
