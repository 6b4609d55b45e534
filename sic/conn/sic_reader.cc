// The bounded reader of peer- and process-fed bytes.
#include "sic/conn/internal/sic_reader.h"

#include <cstring>

SicReader sic__reader(const void *data, int len)
{
    if (!data || len <= 0)
        return SicReader{nullptr, 0};
    return SicReader{static_cast<const unsigned char *>(data), size_t(len)};
}

int sic__take_bytes(SicReader *r, size_t n, const unsigned char **at)
{
    if (!r || r->left < n)
        return -1;
    *at = r->at;
    r->at += n;
    r->left -= n;
    return 0;
}

int sic__take_be32(SicReader *r, uint32_t *value)
{
    const unsigned char *at;
    if (sic__take_bytes(r, 4, &at) < 0)
        return -1;
    *value = uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
    return 0;
}

int sic__take_host32(SicReader *r, uint32_t *value)
{
    const unsigned char *at;
    if (sic__take_bytes(r, sizeof *value, &at) < 0)
        return -1;
    memcpy(value, at, sizeof *value);
    return 0;
}

int sic__take_host16(SicReader *r, uint16_t *value)
{
    const unsigned char *at;
    if (sic__take_bytes(r, sizeof *value, &at) < 0)
        return -1;
    memcpy(value, at, sizeof *value);
    return 0;
}

int sic__take_u8(SicReader *r, uint8_t *value)
{
    const unsigned char *at;
    if (sic__take_bytes(r, 1, &at) < 0)
        return -1;
    *value = at[0];
    return 0;
}

int sic__take_text(SicReader *r, size_t max, const char **text)
{
    if (!r || r->left < 1 || r->left > max)
        return -1;
    if (memchr(r->at, '\0', r->left) != r->at + r->left - 1)
        return -1;
    const unsigned char *at;
    sic__take_bytes(r, r->left, &at);
    *text = reinterpret_cast<const char *>(at);
    return 0;
}

bool sic__reader_done(const SicReader *r)
{
    return r && r->left == 0;
}

int sic__read_input(const void *data, int len, SicInputKind kind, size_t n, SicInput *in)
{
    *in = SicInput{0, nullptr, nullptr, 0};
    SicReader r = sic__reader(data, len);
    in->len = int(r.left);
    int rc = 0;
    switch (kind) {
    case SicInputKind::none:
        break;
    case SicInputKind::word:
        rc = sic__take_be32(&r, &in->word);
        break;
    case SicInputKind::text:
        rc = sic__take_text(&r, n, &in->text);
        break;
    case SicInputKind::bytes:
        rc = sic__take_bytes(&r, n, &in->bytes);
        break;
    case SicInputKind::ignored:
        return 0;
    }
    return rc == 0 && sic__reader_done(&r) ? 0 : -1;
}

uint32_t sic__input_size(SicInputKind kind, size_t n)
{
    if (kind == SicInputKind::word)
        return 4;
    return kind == SicInputKind::bytes ? uint32_t(n) : 0;
}
