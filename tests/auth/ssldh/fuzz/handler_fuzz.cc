// Runs the "ssl" server handler against arbitrary bytes a TLS peer sends
// after the handshake (its flag, lengths, hashes and DH values), cut into
// TLS records of the sizes the input chooses.
//   byte 0: bit 0 set: the server already knows the peer's DH value (so
//           flag 2 leads to a resynchronisation), else it holds only the
//           password; the other bits: the size of each piece sent (1-128)
//   the rest: the peer's bytes
// The server must end: back in the channel without an error, and only
// after the same keys (the peer's bytes make no keyed hash that holds), or
// with a method error recorded, or without one when the peer stopped short.
#include <cstddef>
#include <cstdint>
#include <string>

#include "auth/ssldh/fuzz/behind_tls_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    run_behind_tls(auth_SSLdh_srv_handler, false, data[0] & 1, size_t(data[0] >> 1) + 1,
                   std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    return 0;
}
