// Runs an sslca handler, the client's or the server's, from its first
// state to its end with arbitrary records in the session store, as another
// process or an older run may have left them. The handler's record of its
// peer is read by the client before TLS and offered to its peer, looked up
// by the server's TLS when the peer offers its session id, and read again
// by both when they store the session of their run. A second record is the
// server's of the same session when the client runs (its peer's TLS looks
// the offered id up in it), or one that the server's lookup meets first.
// Past TLS the peer runs a sound exchange. When the handler's record reads
// back, a client peer offers its session; otherwise the session of its
// last run.
//   byte 0: bit 0 the server's handler, else the client's
//   bytes 1-2: the length n of the handler's record, big-endian
//   then n bytes of the handler's record, and the rest the second record
//   (none when empty)
// Besides ending as a method may (sslca_check_end), a run that came back
// to the channel leaves its session in the store, and each record reads
// back the same from memory as from its file.
#include <cstddef>
#include <cstdint>

#include "auth/sslca/fuzz/session_store_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 16384)
        return 0;
    sslca_session_store_input(data, size);
    return 0;
}
