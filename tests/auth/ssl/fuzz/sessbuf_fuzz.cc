// Reads arbitrary bytes as a session buffer: a record comes back only from
// a buffer whose layout checks passed, and writing it gives a buffer that
// reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "auth/ssl/hvxssl_session.h"
#include "auth/ssl/internal/ssl_sessbuf.h"
#include "base/debug/debug.h"
#include "support/fuzz_quiet.h"

static std::vector<unsigned char> to_buf(const hvxSSLsession *record)
{
    int len = hvxSSLsession_ToBuf(record, nullptr);
    if (len <= 0)
        abort();
    std::vector<unsigned char> out(static_cast<size_t>(len));
    if (hvxSSLsession_ToBuf(record, out.data()) != len)
        abort();
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    hvxssl__sessbuf parsed;
    bool well_formed = hvxssl__sessbuf_parse(data, size, &parsed) == HVXSSL_SESSBUF_OK;
    hvxSSLsession *record = hvxSSLsession_FromBuf(data, static_cast<int>(size), nullptr);
    if (!record)
        return 0;
    if (!well_formed || parsed.chain || record->references != 1 || record->is_new != 1)
        abort();
    std::vector<unsigned char> first = to_buf(record);
    hvxSSLsession *again = hvxSSLsession_FromBuf(first.data(), static_cast<int>(first.size()), nullptr);
    if (!again || to_buf(again) != first)
        abort();
    hvxSSLsession_Free(again);
    hvxSSLsession_Free(record);
    return 0;
}
