// One operation with the offload daemon: a request carrying the random
// refill and the inputs, one response carrying the result and the output.
#include <openssl/rand.h>
#include <sys/socket.h>

#include <cstring>

#include "base/util/secret_bytes.h"
#include "crypto/viru/internal/viru_int.h"
#include "crypto/viru/viru.h"

namespace {

bool op_has_output(int op)
{
    return op != VIRU_ECDSA_VERIFY;
}

// The random field: enough bytes to fill the daemon's pool again, or none
// once it reports a full pool.
int viru_client_put_random_data(viru_buf_iter_t *it, int op)
{
    static const char who[] = "viru_client_put_random_data";
    uint32_t level = viru__random_level();
    viru_len_and_buf_t field = {level >= VIRU_RANDOM_POOL ? 0 : VIRU_RANDOM_POOL - level, nullptr};
    if (viru_buf_iter_put(it, &field.len, sizeof field.len, VIRU_ALIGN) != 0)
        return -1;
    unsigned char *bytes = viru_buf_iter_get_ptr(it, field.len, VIRU_ALIGN);
    if (!bytes) {
        VIRU_ERROR("%s: not enough space in tx buffer for operation %d", "viru_client_op_prepare", op);
        return -1;
    }
    if (field.len && RAND_bytes(bytes, static_cast<int>(field.len)) != 1) {
        VIRU_ERROR("%s: RAND_bytes failed for %d bytes", who, static_cast<int>(field.len));
        return -1;
    }
    return 0;
}

// The whole request in tx; its length, or 0 after a line.
uint32_t viru_client_op_prepare(int op, const viru_field_t *fields, int count, unsigned char *tx)
{
    static const char who[] = "viru_client_op_prepare";
    viru_buf_iter_t it;
    viru_buf_iter_init(&it, tx, VIRU_MAX_REQUEST);
    viru_buf_iter_get_ptr(&it, VIRU_HEADER_LEN, VIRU_ALIGN);
    if (viru_client_put_random_data(&it, op) != 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        const viru_field_t &f = fields[i];
        if (f.is_word)
            viru_buf_iter_put(&it, &f.word, sizeof f.word, VIRU_ALIGN);
        else
            viru_put_len_and_buf_on_iter(&it, &f.lb);
    }
    if (it.err) {
        VIRU_ERROR("%s: not enough space in tx buffer for operation %d", who, op);
        return 0;
    }
    // Word 3 is read by nothing; the zero-filled buffer leaves it 0.
    uint32_t header[3] = {it.pos, VIRU_PROTO_VERSION, static_cast<uint32_t>(op)};
    memcpy(tx, header, sizeof header);
    return it.pos;
}

int viru_client_tx_rx(int fd, const unsigned char *tx, uint32_t len, unsigned char *rx)
{
    static const char who[] = "viru_client_tx_rx";
    // MSG_NOSIGNAL: a daemon that went away must not end this process.
    ssize_t sent = send(fd, tx, len, MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(len)) {
        VIRU_ERROR("%s: send failure. other side probably closed socket", who);
        return -1;
    }
    if (viru_get_one_record(fd, rx, VIRU_MAX_RESPONSE, viru__response_timeout(), nullptr) != 0) {
        VIRU_ERROR("%s: tried to read response from fd %d - failed", who, fd);
        return -1;
    }
    return 0;
}

} // namespace

int viru__handle_response(int op, unsigned char *buf, uint32_t len, viru_len_and_buf_t *out, int *result,
                          uint32_t *level)
{
    static const char who[] = "viru_client_handle_response";
    viru_buf_iter_t it;
    viru_buf_iter_init(&it, buf, len);
    uint32_t header[4];
    if (viru_buf_iter_get(&it, header, sizeof header, VIRU_ALIGN) != 0) {
        VIRU_ERROR("%s: op %d - tried to read too much from response", who, op);
        return -1;
    }
    if (header[1] != 0) {
        VIRU_ERROR("%s: protocol failure - fd %d - proto_rc is %d", who, viru__fd(),
                   static_cast<int>(header[1]));
        return -1;
    }
    *level = header[3];
    const unsigned char *output = nullptr;
    uint32_t output_len = 0;
    if (out) {
        if (viru_buf_iter_get(&it, &output_len, sizeof output_len, VIRU_ALIGN) != 0) {
            VIRU_ERROR("%s: op %u - failed to read output len", who, static_cast<unsigned>(op));
            return -1;
        }
        if (output_len > out->len) {
            VIRU_ERROR("%s: op %u - output in response is bigger than available buffer (%u > %u)", who,
                       static_cast<unsigned>(op), output_len, out->len);
            return -1;
        }
        output = viru_buf_iter_get_ptr(&it, output_len, VIRU_ALIGN);
        if (!output) {
            VIRU_ERROR("%s: op %d - tried to read too much from response", who, op);
            return -1;
        }
    }
    // Checked before anything reaches the caller's buffer.
    if (!viru_buf_iter_is_at_end(&it)) {
        VIRU_ERROR("%s: op %d - some data in response not read", who, op);
        return -1;
    }
    if (out) {
        if (output_len)
            memcpy(out->buf, output, output_len);
        out->len = output_len;
    }
    *result = static_cast<int>(header[2]);
    return 0;
}

int viru_client_do_op(int op, const viru_field_t *fields, int count, viru_len_and_buf_t *out, int *result)
{
    static const char who[] = "viru_client_do_op";
    if (viru__state_machine() != 0)
        return -1;
    int fd = viru__fd();
    if (fd < 0) {
        VIRU_ERROR("%s: get_zodar_fd failed. perhaps didn't finish init yet.", who);
        return -1;
    }
    if (op < 0 || op > VIRU_LAST_OP || (out != nullptr) != op_has_output(op)) {
        VIRU_ERROR("%s: bad operation %d", who, op);
        return -1;
    }
    // The request and response: zero-filled, so the padding between fields
    // carries nothing from earlier use, and wiped on the way out, since
    // requests carry private keys and responses secrets.
    hvSecret tx(VIRU_MAX_REQUEST);
    hvSecret rx(VIRU_MAX_RESPONSE);
    uint32_t len = viru_client_op_prepare(op, fields, count, tx.data());
    if (len == 0)
        return -1;
    uint32_t level = 0;
    int answer = 0;
    uint32_t got = 0;
    if (viru_client_tx_rx(fd, tx.data(), len, rx.data()) == 0)
        memcpy(&got, rx.data(), sizeof got);
    if (got == 0 || viru__handle_response(op, rx.data(), got, out, &answer, &level) != 0) {
        viru_close(who);
        return -1;
    }
    viru__set_random_level(level);
    *result = answer;
    return 0;
}
