// Reads arbitrary bytes as a cached session value: the 32-byte id field,
// then a session buffer. A record comes back only from a value longer than
// the id field, and it writes a session buffer again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "auth/ssl/session/hvxssl_session.h"
#include "auth/sslca/sslca_session.h"
#include "support/fuzz_key_holder.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_library_lines();
    fwKeyHolder *holder = fuzz_key_holder();
    if (size > (1u << 20))
        return 0;
    hvxSSLsession *record = sslca_session_from_value(data, static_cast<int>(size), holder);
    if (record != nullptr) {
        if (size <= SSLCA_SESSION_ID_FIELD)
            abort();
        if (hvxSSLsession_ToBuf(record, nullptr) <= 0)
            abort();
        hvxSSLsession_Free(record);
    }
    return 0;
}
