// The operations the key code offers to the offload daemon, each a list of
// input fields in the order the daemon reads them.
#include <initializer_list>
#include <iterator>

#include "crypto/viru/internal/viru_int.h"
#include "crypto/viru/viru.h"

namespace {

// Wraps a byte field. The length is cast to uint32_t, so a negative one would become a huge count
// (-1 becomes 4294967295); that is why every operation runs lengths_ok before building its fields.
viru_field_t bytes(int len, const unsigned char *buf)
{
    return {false, 0, {static_cast<uint32_t>(len), const_cast<unsigned char *>(buf)}};
}

// A plain 32-bit value with no bytes: the leading true sets it apart from a byte field, and its
// buffer part stays empty.
viru_field_t word(int value)
{
    return {true, static_cast<uint32_t>(value), {0, nullptr}};
}

// Stops at the first negative length and writes one line naming it; an empty list passes.
bool lengths_ok(const char *who, int op, std::initializer_list<int> lens)
{
    for (int len : lens) {
        if (len < 0) {
            VIRU_ERROR("%s: op %d - negative length %d", who, op, len);
            return false;
        }
    }
    return true;
}

// The result of an operation whose result is its output's length cannot
// promise more bytes than the response carried: the caller would read
// bytes the daemon never wrote. Such a daemon is not asked again.
bool length_result_fits(const char *who, int op, int result, uint32_t len)
{
    if (result > static_cast<int>(len)) {
        VIRU_ERROR("%s: op %d - result %d is more than the %u output bytes", who, op, result, len);
        viru_close(who);
        return false;
    }
    return true;
}

} // namespace

// Only op codes from VIRU_RSA_PRIVATE_DECRYPT through VIRU_RSA_PUBLIC_ENCRYPT pass. A bad op is
// refused before the lengths are checked, so it writes no line.
int viru_rsa_op(int in_len, const unsigned char *in, int out_cap, unsigned char *out, int key_len,
                const unsigned char *key, int op, int *result)
{
    static const char who[] = "viru_rsa_op";
    if (op < VIRU_RSA_PRIVATE_DECRYPT || op > VIRU_RSA_PUBLIC_ENCRYPT ||
        !lengths_ok(who, op, {in_len, out_cap, key_len}))
        return -1;
    // The fields go out in this order: key, input, then the output capacity as a word; reordering
    // them changes the message.
    const viru_field_t fields[] = {bytes(key_len, key), bytes(in_len, in), word(out_cap)};
    // Starts as the caller's buffer and capacity; the answer is checked against output.len as the
    // call leaves it. For example, an answer of 256 against 128 bytes fails and closes the client.
    viru_len_and_buf_t output = {static_cast<uint32_t>(out_cap), out};
    int answer = 0;
    if (viru_client_do_op(op, fields, static_cast<int>(std::size(fields)), &output, &answer) != 0 ||
        !length_result_fits(who, op, answer, output.len))
        return -1;
    *result = answer;
    return 0;
}

int viru_ecdsa_sign(int in_len, const unsigned char *in, int out_cap, unsigned char *out, int *out_len,
                    int key_len, const unsigned char *key, int nid, int *result)
{
    static const char who[] = "viru_ecdsa_sign";
    if (!lengths_ok(who, VIRU_ECDSA_SIGN, {in_len, out_cap, key_len}))
        return -1;
    const viru_field_t fields[] = {bytes(in_len, in), word(nid), bytes(key_len, key)};
    viru_len_and_buf_t output = {static_cast<uint32_t>(out_cap), out};
    int answer = 0;
    // Unlike the RSA and ECDH paths, the answer is not checked against the output; *out_len is
    // taken from output.len as the call leaves it.
    if (viru_client_do_op(VIRU_ECDSA_SIGN, fields, static_cast<int>(std::size(fields)), &output, &answer) !=
        0)
        return -1;
    *out_len = static_cast<int>(output.len);
    *result = answer;
    return 0;
}

int viru_ecdsa_verify(int in_len, const unsigned char *in, int sig_len, const unsigned char *sig, int key_len,
                      const unsigned char *key, int nid, int *result)
{
    static const char who[] = "viru_ecdsa_verify";
    if (!lengths_ok(who, VIRU_ECDSA_VERIFY, {in_len, sig_len, key_len}))
        return -1;
    const viru_field_t fields[] = {bytes(in_len, in), word(nid), bytes(key_len, key), bytes(sig_len, sig)};
    // No output buffer is passed, the call's return is returned as it is, and result goes straight
    // to the call.
    return viru_client_do_op(VIRU_ECDSA_VERIFY, fields, static_cast<int>(std::size(fields)), nullptr, result);
}

int viru_ecdh_compute_key(int out_cap, unsigned char *out, int peer_len, const unsigned char *peer,
                          int key_len, const unsigned char *key, int nid, int *result)
{
    static const char who[] = "viru_ecdh_compute_key";
    if (!lengths_ok(who, VIRU_ECDH_COMPUTE_KEY, {out_cap, peer_len, key_len}))
        return -1;
    // The order here is peer, nid, key, then the capacity as a trailing word.
    const viru_field_t fields[] = {bytes(peer_len, peer), word(nid), bytes(key_len, key), word(out_cap)};
    viru_len_and_buf_t output = {static_cast<uint32_t>(out_cap), out};
    int answer = 0;
    if (viru_client_do_op(VIRU_ECDH_COMPUTE_KEY, fields, static_cast<int>(std::size(fields)), &output,
                          &answer) != 0 ||
        !length_result_fits(who, VIRU_ECDH_COMPUTE_KEY, answer, output.len))
        return -1;
    *result = answer;
    return 0;
}
