// A stand-in offload daemon for the tests and the benchmark: it listens on
// the abstract socket name given as its only argument, serves the one
// client that connects, computing every operation with OpenSSL, and ends
// when that client goes away. With VIRU_TEST_DAEMON_LOG set it appends a
// line "op <number>" to that file for every operation it answers.
//
// It reads the messages with a reader of its own, so that the client's
// layout is checked against an independent reading.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/ec.h>
#include <openssl/ecdh.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// In a request, the header holds the total length at offset 0 and the operation at offset 8. In a
// response, it holds the total at 0, the result at 8 and the pool level at 12.
constexpr uint32_t header_len = 16;
// Bounds the total that main accepts, and sizes the request buffer.
constexpr uint32_t max_request = 8096;
// Sizes the output buffer in serve; a caller's capacity is accepted only up to 32 bytes below it.
constexpr uint32_t max_response = 4096;
// The pool level reported in each response never goes above this.
constexpr uint32_t pool_size = 4096;
// How long to wait for the client before giving up.
constexpr int accept_wait_ms = 30000;

// Fields at multiples of 8: words, and byte strings behind a length word.
class Reader {
public:
    // p and n cover the whole message, header included, and reading starts just past the header.
    Reader(const unsigned char *p, uint32_t n) : p_(p), n_(n) {}
    bool word(uint32_t *w)
    {
        // A word takes the 4 bytes at the next multiple of 8.
        const unsigned char *at = take(4);
        if (!at)
            return false;
        memcpy(w, at, 4);
        return true;
    }
    bool bytes(const unsigned char **b, uint32_t *len)
    {
        // A byte string is its length word and then that many bytes at the next 8-byte boundary. A
        // zero length returns the current position without aligning or consuming anything; the
        // pointer is not null, so that counts as success.
        if (!word(len))
            return false;
        *b = *len ? take(*len) : p_ + pos_;
        return *b != nullptr;
    }
    // True only if no read has failed and every byte is used, so trailing bytes or padding make
    // the request unreadable.
    bool at_end() const { return ok_ && pos_ == n_; }

private:
    const unsigned char *take(uint32_t len)
    {
        // Rounds the position up to a multiple of 8 in 64 bits, so adding len cannot wrap. For
        // example, position 20 becomes 24, and a 5-byte take leaves the position at 29.
        uint64_t at = (static_cast<uint64_t>(pos_) + 7) / 8 * 8;
        // A failure sticks: once ok_ is false, every later take fails.
        if (!ok_ || at + len > n_) {
            ok_ = false;
            return nullptr;
        }
        pos_ = static_cast<uint32_t>(at + len);
        return p_ + at;
    }
    const unsigned char *p_;
    uint32_t n_;
    uint32_t pos_ = header_len;
    bool ok_ = true;
};

// Loops over short reads; end of file or an error returns false.
bool read_all(int fd, unsigned char *p, size_t n)
{
    while (n) {
        ssize_t got = read(fd, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Ops 0 and 1 read a private key from DER, and the others a public key. Op 0 decrypts, 1 signs, 2
// recovers a signature and any other op encrypts, all with PKCS#1 v1.5 padding. Because out_len
// starts at cap, OpenSSL fails when the output would exceed cap. Returns the output length, or -1.
int rsa_op(uint32_t op, const unsigned char *key, uint32_t key_len, const unsigned char *in, uint32_t in_len,
           unsigned char *out, size_t cap)
{
    const unsigned char *p = key;
    EVP_PKEY *pkey = op <= 1 ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, key_len)
                             : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, key_len);
    EVP_PKEY_CTX *ctx = pkey ? EVP_PKEY_CTX_new(pkey, nullptr) : nullptr;
    size_t out_len = cap;
    bool done = false;
    if (ctx) {
        switch (op) {
        case 0:
            done = EVP_PKEY_decrypt_init(ctx) == 1 &&
                   EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                   EVP_PKEY_decrypt(ctx, out, &out_len, in, in_len) == 1;
            break;
        case 1:
            done = EVP_PKEY_sign_init(ctx) == 1 &&
                   EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                   EVP_PKEY_sign(ctx, out, &out_len, in, in_len) == 1;
            break;
        case 2:
            done = EVP_PKEY_verify_recover_init(ctx) == 1 &&
                   EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                   EVP_PKEY_verify_recover(ctx, out, &out_len, in, in_len) == 1;
            break;
        default:
            done = EVP_PKEY_encrypt_init(ctx) == 1 &&
                   EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                   EVP_PKEY_encrypt(ctx, out, &out_len, in, in_len) == 1;
            break;
        }
    }
    // The free calls accept null, so the cases where the key or context was never made need no
    // branch.
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return done ? static_cast<int>(out_len) : -1;
}

// Makes a key on the curve named by nid, then reads the DER private key into it. If the read
// fails, the key is freed and null is returned.
EC_KEY *private_ec(uint32_t nid, const unsigned char *der, uint32_t len)
{
    EC_KEY *key = EC_KEY_new_by_curve_name(static_cast<int>(nid));
    const unsigned char *p = der;
    if (key && !d2i_ECPrivateKey(&key, &p, len)) {
        EC_KEY_free(key);
        return nullptr;
    }
    return key;
}

// Answers one request; false when it cannot be read at all.
bool serve(const unsigned char *req, uint32_t len, uint32_t *level, std::vector<unsigned char> &resp,
           int *op_out)
{
    uint32_t op;
    // The operation is taken from offset 8 before any check, so that main can log it.
    memcpy(&op, req + 8, 4);
    *op_out = static_cast<int>(op);
    Reader r(req, len);
    const unsigned char *random;
    uint32_t random_len;
    // Every request starts with a field of random bytes. Its length raises the level, capped at
    // pool_size: for example, 4000 plus 200 gives 4096.
    if (!r.bytes(&random, &random_len))
        return false;
    *level = *level + random_len > pool_size ? pool_size : *level + random_len;

    unsigned char out[max_response];
    int result = -1;
    // Only the verify op (5) leaves this at -1.
    int out_len = -1; // -1: the operation has no output field
    const unsigned char *a, *b, *c;
    uint32_t a_len, b_len, c_len, nid, cap;
    if (op <= 3) {
        // An RSA request holds the key, the input and the capacity. A capacity above the output
        // room minus 32 makes the request unreadable.
        if (!r.bytes(&a, &a_len) || !r.bytes(&b, &b_len) || !r.word(&cap) || cap > max_response - 32)
            return false;
        result = rsa_op(op, a, a_len, b, b_len, out, cap);
        // A failed operation still gets an output field, with length 0.
        out_len = result > 0 ? result : 0;
    } else if (op == 4) {
        if (!r.bytes(&a, &a_len) || !r.word(&nid) || !r.bytes(&b, &b_len))
            return false;
        EC_KEY *key = private_ec(nid, b, b_len);
        unsigned int sig_len = 0;
        // Signs digest a with the DER private key b. The result is 1 or 0, and the output is the
        // signature.
        result = key && ECDSA_sign(0, a, static_cast<int>(a_len), out, &sig_len, key) == 1 ? 1 : 0;
        out_len = result == 1 ? static_cast<int>(sig_len) : 0;
        EC_KEY_free(key);
    } else if (op == 5) {
        if (!r.bytes(&a, &a_len) || !r.word(&nid) || !r.bytes(&b, &b_len) || !r.bytes(&c, &c_len))
            return false;
        EC_KEY *key = EC_KEY_new_by_curve_name(static_cast<int>(nid));
        // b is the public point as octets and c the signature. The result is ECDSA_verify's value,
        // or -1 when the key cannot be built.
        result = key && EC_KEY_oct2key(key, b, b_len, nullptr) == 1
                     ? ECDSA_verify(0, a, static_cast<int>(a_len), c, static_cast<int>(c_len), key)
                     : -1;
        EC_KEY_free(key);
    } else if (op == 6) {
        if (!r.bytes(&a, &a_len) || !r.word(&nid) || !r.bytes(&b, &b_len) || !r.word(&cap) ||
            cap > max_response - 32)
            return false;
        EC_KEY *key = private_ec(nid, b, b_len);
        EC_POINT *peer = key ? EC_POINT_new(EC_KEY_get0_group(key)) : nullptr;
        if (peer && EC_POINT_oct2point(EC_KEY_get0_group(key), peer, a, a_len, nullptr) == 1)
            result = ECDH_compute_key(out, cap, peer, key, nullptr);
        out_len = result > 0 ? result : 0;
        EC_POINT_free(peer);
        EC_KEY_free(key);
    } else {
        // An unknown operation is unreadable, so main exits with 7.
        return false;
    }
    if (!r.at_end())
        return false;

    // No padding after the last field: an empty output ends at its length.
    uint32_t total = out_len < 0    ? header_len
                     : out_len == 0 ? header_len + 4
                                    : 24 + static_cast<uint32_t>(out_len);
    // A response with no output field is the 16-byte header. An empty output adds only its length
    // word, making 20 bytes; otherwise the bytes follow at 24, so a 64-byte output gives 88 bytes.
    resp.assign(total, 0);
    // The header holds the total length, a zero word, the result and the pool level.
    uint32_t header[4] = {total, 0, static_cast<uint32_t>(result), *level};
    memcpy(resp.data(), header, sizeof header);
    if (out_len >= 0) {
        uint32_t n = static_cast<uint32_t>(out_len);
        // The length word sits at 16, and the bytes at 24, the next 8-byte boundary.
        memcpy(resp.data() + 16, &n, 4);
        if (n)
            memcpy(resp.data() + 24, out, n);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The name plus the leading NUL of an abstract address must fit within sun_path.
    if (argc != 2 || strlen(argv[1]) > 106)
        return 2;
    // The client kills its daemon when it closes; this covers a client that
    // ends without closing.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    // sun_path[0] stays zero from the initializer, which makes the name abstract. The address
    // length counts only the name, with no terminator.
    memcpy(sa.sun_path + 1, argv[1], strlen(argv[1]));
    socklen_t sa_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + strlen(argv[1]));
    if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr *>(&sa), sa_len) != 0 || listen(lfd, 1) != 0)
        return 3;
    pollfd p = {lfd, POLLIN, 0};
    // Gives up with exit code 4 if no client connects within accept_wait_ms.
    if (poll(&p, 1, accept_wait_ms) != 1)
        return 4;
    int fd = accept(lfd, nullptr, nullptr);
    // The listener is closed after one accept, so no second client can connect.
    close(lfd);
    if (fd < 0)
        return 5;
    const char *log_name = getenv("VIRU_TEST_DAEMON_LOG");
    uint32_t level = 0;
    std::vector<unsigned char> req(max_request), resp;
    for (;;) {
        uint32_t total;
        // The client closing the connection at a message boundary is the normal end, with exit
        // code 0.
        if (!read_all(fd, req.data(), header_len))
            return 0;
        memcpy(&total, req.data(), 4);
        // A total below the header or above max_request exits with 6, which also keeps the read
        // within the buffer.
        if (total < header_len || total > max_request ||
            !read_all(fd, req.data() + header_len, total - header_len))
            return 6;
        int op = -1;
        if (!serve(req.data(), total, &level, resp, &op))
            return 7;
        // The log is opened in append mode for each operation, so lines accumulate across
        // operations; a failed open is skipped.
        if (log_name) {
            if (FILE *f = fopen(log_name, "a")) {
                fprintf(f, "op %d\n", op);
                fclose(f);
            }
        }
        // A short or failed write ends the daemon with 8.
        if (write(fd, resp.data(), resp.size()) != static_cast<ssize_t>(resp.size()))
            return 8;
    }
}
