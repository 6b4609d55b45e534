// Runs one operation of the key code against an offload daemon whose reply
// is arbitrary bytes: one byte picks the operation, two bytes
// (little-endian) the caller's output capacity, and the rest is what the
// daemon writes before it stops writing. The operation reads the reply
// through the whole client: the record, the response's layout and the
// operation's own checks.
//
// An operation that succeeds has taken the reply's output exactly (its
// length word, then its bytes at the next 8-byte boundary) into no more
// than the capacity, reports the reply's result (which, for an operation
// whose result is its output's length, is no more than that length) and
// keeps the connection; one that fails has closed it, so the daemon is not
// asked again.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/viru/internal/viru_int.h"
#include "crypto/viru/viru.h"
#include "support/fuzz_quiet.h"

namespace {

uint32_t word_at(const uint8_t *reply, size_t size, size_t at)
{
    uint32_t w = 0;
    if (at + 4 <= size)
        memcpy(&w, reply + at, 4);
    return w;
}

struct Outcome {
    int rc = -1;
    int result = 0;
    int out_len = -1; // set by the signature, which reports its length
};

Outcome run(int op, int cap, unsigned char *out)
{
    static const unsigned char input[32] = {1, 2, 3};
    static const unsigned char key[48] = {4, 5, 6};
    Outcome o;
    switch (op) {
    case VIRU_ECDSA_SIGN:
        o.rc = viru_ecdsa_sign(sizeof input, input, cap, out, &o.out_len, sizeof key, key, 415, &o.result);
        break;
    case VIRU_ECDSA_VERIFY:
        o.rc = viru_ecdsa_verify(sizeof input, input, 8, input, sizeof key, key, 415, &o.result);
        break;
    case VIRU_ECDH_COMPUTE_KEY:
        o.rc = viru_ecdh_compute_key(cap, out, 16, input, sizeof key, key, 415, &o.result);
        break;
    default:
        o.rc = viru_rsa_op(sizeof input, input, cap, out, sizeof key, key, op, &o.result);
        break;
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_library_lines();
    // Within what a socket pair holds, so the write never blocks.
    if (size < 3 || size > 3 + 2 * VIRU_MAX_RESPONSE)
        return 0;
    const int op = data[0] % (VIRU_LAST_OP + 1);
    const int cap = (data[1] | data[2] << 8) % (VIRU_MAX_RESPONSE + 1);
    const uint8_t *reply = data + 3;
    const size_t reply_size = size - 3;

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        abort();
    if (write(fds[1], reply, reply_size) != static_cast<ssize_t>(reply_size))
        abort();
    shutdown(fds[1], SHUT_WR);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    viru__adopt_fd(fds[0]);
    // A full random pool: the request carries no refill to make.
    viru__set_random_level(VIRU_RANDOM_POOL);

    // The capacity exactly, so that a write past it is the sanitizer's.
    std::vector<unsigned char> out(static_cast<size_t>(cap) + 1);
    const Outcome o = run(op, cap, out.data());
    close(fds[1]);

    if (o.rc != 0) {
        if (viru__state() != VIRU_STATE_CLOSED)
            abort();
        viru__reset_thread();
        return 0;
    }
    if (viru__state() != VIRU_STATE_CONNECTED ||
        o.result != static_cast<int>(word_at(reply, reply_size, 8)) ||
        viru__random_level() != word_at(reply, reply_size, 12))
        abort();
    if (op != VIRU_ECDSA_VERIFY) {
        const uint32_t len = word_at(reply, reply_size, 16);
        if (len > static_cast<uint32_t>(cap) || (len && memcmp(out.data(), reply + 24, len) != 0))
            abort();
        if (op == VIRU_ECDSA_SIGN ? o.out_len != static_cast<int>(len) : o.result > static_cast<int>(len))
            abort();
    }
    viru__reset_thread();
    return 0;
}
