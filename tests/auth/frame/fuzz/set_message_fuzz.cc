// Runs a set-message reader against arbitrary peer bytes over a socket
// pair and checks its outcome against what the bytes hold.
//   byte 0: the method family (its value modulo 3)
//   the rest: the peer's bytes, a 4-byte big-endian length and the body
// The run ends; it returns to the channel only with the expected set and
// no error; a length out of range is error 328, a body that is no set 310,
// a set of another name 311; bytes that stop short end it without an error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "auth/frame/frame_methods_support.h"
#include "base/set/EncodeSet.h"
#include "sic/fuzz_loop_support.h"

namespace {

// What the reader must make of the peer's bytes.
struct Expected {
    bool returned = false;
    int error = 0;
};

Expected expected_outcome(AuthMsgFamily family, const std::string &wire, const std::string &name)
{
    Expected out;
    if (wire.size() < 4)
        return out;
    const auto *b = reinterpret_cast<const unsigned char *>(wire.data());
    const uint32_t n = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    if (!auth_msg_len_ok(family, n)) {
        out.error = SICAUTH_ERR_BAD_LENGTH;
        return out;
    }
    if (wire.size() - 4 < n)
        return out;
    fwset *set = DecodeFwset(b + 4, int(n));
    if (!set) {
        out.error = 310;
        return out;
    }
    const char *have = fwobj_name(set);
    if (!have || name != have)
        out.error = SICAUTH_ERR_VERIFY;
    else
        out.returned = true;
    fwset_destroy(set);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The peer's bytes are written at once, so they must fit the socket's buffer.
    if (size < 1 || size > 65536)
        return 0;
    fuzz_env();
    fw_set_dbgerrorfunc(fuzz_quiet, nullptr);
    Toy toy;
    toy.family = AuthMsgFamily(data[0] % 3);
    const std::string wire(reinterpret_cast<const char *>(data) + 1, size - 1);
    const Expected want = expected_outcome(toy.family, wire, toy.name);

    MethodRun run{toy_reader, &toy};
    int sv[2];
    fuzz_pair(sv);
    FwConn *conn = start_method_run(fuzz_env(), sv[0], &run);
    if (!conn)
        std::abort();
    fuzz_feed(sv[1], wire);
    bool ended = fuzz_turn_until([&] { return run.ended; });
    close(sv[1]);
    if (!ended) {
        fprintf(stderr, "the reader did not end (state %d)\n", conn->value);
        std::abort();
    }
    if (run.returned != want.returned || run.error != want.error) {
        fprintf(stderr, "returned %d with error %d, expected %d with %d\n", run.returned, run.error,
                want.returned, want.error);
        std::abort();
    }
    return 0;
}
