// Runs arbitrary sequences of operations on a replay filter in front of a
// memory source: hand-overs, reads of any size, resets, pending, end of
// file and seeks. The bytes read must always be the held
// bytes from where the filter stands, then the source's, and nothing may be
// freed twice or leak whatever the order.
#include <openssl/bio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "auth/ssl/conn/hvxssl_oops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char source[] = "0123456789abcdef";
    BIO *filter = BIO_new(BIO_f_oops());
    if (!filter)
        abort();
    BIO_push(filter, BIO_new_mem_buf(source, -1));
    std::string held; // what was handed over last
    size_t at = 0;    // the next held byte to come
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t op = data[i] % 6, arg = data[i + 1];
        switch (op) {
        case 0: { // hand over arg % 32 bytes, owned by the filter
            size_t n = arg % 32;
            char *copy = n ? static_cast<char *>(malloc(n)) : nullptr;
            for (size_t k = 0; k < n; ++k)
                copy[k] = static_cast<char>('A' + k);
            bool holding = at < held.size();
            long rc = BIO_ctrl(filter, HVXSSL_OOPS_CTRL_PUSH, static_cast<long>(n), copy);
            if ((rc == 0) == holding)
                abort();
            if (rc != 0) {
                free(copy);
            } else if (n > 0) {
                held.assign(copy, n);
                at = 0;
            }
            break;
        }
        case 1: { // read arg bytes
            char buf[256];
            int n = BIO_read(filter, buf, arg);
            if (arg > 0 && at < held.size()) {
                size_t want = std::min<size_t>(held.size() - at, arg);
                if (n != static_cast<int>(want) || memcmp(buf, held.data() + at, want) != 0)
                    abort();
                at += want;
            }
            break;
        }
        case 2: // reset
            if (BIO_reset(filter) == 0) {
                if (at >= held.size())
                    abort();
                at = 0;
            }
            break;
        case 3: { // pending
            long p = static_cast<long>(BIO_pending(filter));
            if (at < held.size() && p != static_cast<long>(held.size() - at))
                abort();
            break;
        }
        case 4:
            BIO_eof(filter);
            break;
        default:
            BIO_seek(filter, arg);
            break;
        }
    }
    BIO_free_all(filter);
    return 0;
}
