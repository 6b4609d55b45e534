// Feeds arbitrary bytes as the offload daemon's reply: one byte picks the
// operation, two bytes (little-endian) the caller's output capacity, and
// the rest arrives on the socket, which then closes. A reply that is read
// and accepted must never hand over more output than the capacity.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "crypto/viru/internal/viru_int.h"
#include "crypto/viru/viru_msg.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    fw_seterrorfunc(quiet, nullptr);
    // Within what a socket pair holds, so the write never blocks.
    if (size < 3 || size > 3 + 2 * VIRU_MAX_RESPONSE)
        return 0;
    int op = data[0] % (VIRU_LAST_OP + 1);
    uint32_t cap = static_cast<uint32_t>(data[1] | data[2] << 8) % (VIRU_MAX_RESPONSE + 1);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    if (write(fds[1], data + 3, size - 3) != static_cast<ssize_t>(size - 3))
        abort();
    close(fds[1]);
    unsigned char rx[VIRU_MAX_RESPONSE];
    if (viru_get_one_record(fds[0], rx, sizeof rx, 0, nullptr) == 0) {
        uint32_t total = 0;
        memcpy(&total, rx, sizeof total);
        unsigned char out_buf[VIRU_MAX_RESPONSE];
        viru_len_and_buf_t out = {cap, out_buf};
        int result = 0;
        uint32_t level = 0;
        bool has_output = op != VIRU_ECDSA_VERIFY;
        if (viru__handle_response(op, rx, total, has_output ? &out : nullptr, &result, &level) == 0 &&
            has_output && out.len > cap)
            abort();
    }
    close(fds[0]);
    return 0;
}
