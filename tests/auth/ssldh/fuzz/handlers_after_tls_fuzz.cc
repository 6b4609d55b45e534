// Runs the "ssl" client handler and the "sslclear" wrappers of both sides
// against arbitrary bytes a TLS peer sends after the handshake, cut into
// TLS records of the sizes the input chooses. The client sends its flag
// once TLS is up and then reads the peer's, its lengths, hash and DH
// value; a wrapper whose method succeeded stops TLS before it returns.
//   byte 0: bit 0 set: the handler already knows the peer's DH value (so
//           flag 0 gives the same keys, and flag 2 a resynchronisation),
//           else it holds only the password; bit 1 set: the client's
//           handler, else the server's; bit 2 set: the "sslclear" wrapper
//           of that side; bits 3-7: the size of each piece sent (1-32)
//   the rest: the peer's bytes
// The handler must end: back in the channel without an error, and only
// after the same keys (the peer's bytes make no keyed hash that holds), or
// with a method error recorded, or without one when the peer stopped short.
#include <cstddef>
#include <cstdint>
#include <string>

#include "auth/ssldh/fuzz/behind_tls_support.h"

namespace {

FwConnHandler handler_of(bool client, bool clear)
{
    if (clear)
        return client ? auth_SSLdhclear_clnt_handler : auth_SSLdhclear_srv_handler;
    return client ? auth_SSLdh_clnt_handler : auth_SSLdh_srv_handler;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const bool client = data[0] & 2;
    run_behind_tls(handler_of(client, data[0] & 4), client, data[0] & 1, size_t(data[0] >> 3) + 1,
                   std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    return 0;
}
