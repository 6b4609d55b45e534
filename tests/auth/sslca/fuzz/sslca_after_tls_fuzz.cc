// Runs an sslca handler, the client's or the server's, from the state in
// which its TLS came up to its end, against arbitrary bytes its peer sends
// inside TLS, cut into TLS records of the size the input chooses: for the
// client the server's answer to its revocation-list request, for the server
// the client's request and the client's answer to the server's. Before TLS
// the peer plays its side's part as written.
//   byte 0: bit 0 the server's handler, else the client's; bits 1-2 the
//           handler's own revocation list (none, of 2026-11-01, 2026-11-15
//           or 2026-12-01); bit 3 the peer is the gateway the CA revoked;
//           bit 4 the handler expects a SIC name the peer's certificate
//           does not carry; bits 5-7 the size of each piece (1, 2, 5, 16,
//           64, 300, 1500 or 16384 bytes)
//   the rest: the peer's bytes inside TLS
// The run must end, as a method may, and come back to the channel only
// past the final checks (sslca_check_end).
#include <cstddef>
#include <cstdint>

#include "auth/sslca/fuzz/past_tls_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    sslca_after_tls_input(data, size);
    return 0;
}
