// Reading one whole message of the offload daemon from its socket.
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "crypto/viru/internal/viru_int.h"
#include "crypto/viru/viru_msg.h"
#include "runtime/net/sockets.h"

// The step in which a reader with a time-out waits for the socket.
static const int wait_step_ms = 10;

// Waits for fd to become readable; 0 when it is, -1 after a line.
static int wait_readable(int fd, int timeout_ms, int *waited)
{
    static const char who[] = "viru_get_one_record";
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        int n = poll(&p, 1, wait_step_ms);
        if (n > 0 && (p.revents & POLLIN))
            return 0;
        if (n > 0) {
            VIRU_ERROR("%s: error occured. probably socket closed", who);
            return -1;
        }
        if (n < 0 && errno != EINTR) {
            VIRU_ERROR("%s: error occured. probably socket closed", who);
            return -1;
        }
        *waited += wait_step_ms;
        if (*waited > timeout_ms) {
            VIRU_ERROR("%s: timeout occured", who);
            return -1;
        }
    }
}

int viru_get_one_record(int fd, void *buf, uint32_t buf_len, int timeout_ms, viru_intr_cb_t intr_cb)
{
    static const char who[] = "viru_get_one_record";
    if (buf_len < VIRU_HEADER_LEN) {
        VIRU_ERROR("%s: invalid rx_buf_len given %u - lower than minimum header length %zu", who, buf_len,
                   static_cast<size_t>(VIRU_HEADER_LEN));
        return -1;
    }
    auto *bytes = static_cast<unsigned char *>(buf);
    uint32_t got = 0;
    // The header first; then its word 0 says how much is wanted in all.
    uint32_t wanted = VIRU_HEADER_LEN;
    bool have_total = false;
    int waited = 0;
    while (got < wanted) {
        ssize_t n = SkRead(fd, bytes + got, wanted - got);
        if (n == 0) {
            VIRU_ERROR("%s: SkRead returned 0. other side probably closed socket", who);
            return -1;
        }
        if (n < 0) {
            if (errno == EINTR) {
                if (intr_cb)
                    intr_cb();
                continue;
            }
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && timeout_ms > 0) {
                if (wait_readable(fd, timeout_ms, &waited) != 0)
                    return -1;
                continue;
            }
            VIRU_ERROR("%s: couldn't read from socket. errno %d. read %d, needed to read %d more", who, errno,
                       static_cast<int>(got), static_cast<int>(wanted - got));
            return -1;
        }
        got += static_cast<uint32_t>(n);
        if (!have_total && got >= VIRU_HEADER_LEN) {
            uint32_t total;
            memcpy(&total, bytes, sizeof total);
            if (total > buf_len) {
                VIRU_ERROR(
                    "%s: message size is %u, can't fit in provided buffer of size %u. total recieved so "
                    "far %u",
                    who, total, buf_len, got);
                return -1;
            }
            have_total = true;
            // A total below the header is caught below; nothing more is read.
            if (total > wanted)
                wanted = total;
        }
    }
    // The loop ends only with the whole header, so only a total below the
    // header's length is left to refuse.
    uint32_t total;
    memcpy(&total, bytes, sizeof total);
    if (got != total) {
        VIRU_ERROR("%s: read %u, but expected to read %u", who, got, total);
        return -1;
    }
    return 0;
}
