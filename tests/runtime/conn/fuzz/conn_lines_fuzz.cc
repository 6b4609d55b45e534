// Sends arbitrary bytes to a connection in line mode over a socket pair, in
// pieces with loop turns between them, then ends the input. The delivered
// lines must re-join to the input: each is the next stretch of the input,
// followed there by its terminator (NUL, LF, or CR before LF; CR LF whole in
// CR LF mode) unless it is a full buffer given out as a partial line, and
// what is left undelivered at the end holds no line that should have gone.
//   byte 0: mode bits (1 CR LF, 2 deliver as it arrives, 4 one call per event)
//   byte 1: requested length, 1 to 64
//   byte 2: bytes per write, 0 for all at once
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "runtime/conn/fwasync.h"
#include "runtime/loop/events.h"
#include "support/fuzz_quiet.h"

static fwd_env *env;

static void nothing(void *) {}

// Every turn only polls: a call due at once bounds the wait.
static void poll_only(void *)
{
    T_event_sched_e(env, 0, nothing, nullptr);
}

struct Run {
    uint32_t request;
    std::vector<std::string> pieces;
    bool ended = false;
    int close_reason = -1;
};

static int on_input(FwConn *conn, void *data, int len)
{
    Run *run = static_cast<Run *>(conn->opaque);
    run->pieces.emplace_back(static_cast<const char *>(data), size_t(len));
    fwasync_conn_get(conn, run->request);
    return 1;
}

static void on_end(FwConn *conn)
{
    Run *run = static_cast<Run *>(conn->opaque);
    run->ended = true;
    run->close_reason = conn->close_reason;
}

static void fail(const char *what, const Run &run)
{
    std::fprintf(stderr, "%s (request %u, %zu pieces delivered)\n", what, run.request, run.pieces.size());
    std::abort();
}

static bool is_terminator(char c)
{
    return c == '\0' || c == '\n';
}

static void check(const std::string &input, bool crlf, bool partial_mode, const Run &run)
{
    size_t at = 0;
    for (const std::string &piece : run.pieces) {
        if (piece.size() > run.request || input.compare(at, piece.size(), piece) != 0)
            fail("a delivered line is not the next stretch of the input", run);
        for (char c : piece)
            if (is_terminator(c))
                fail("a delivered line holds a terminator", run);
        at += piece.size();
        if (piece.size() == run.request)
            continue; // a full buffer without terminator
        if (at < input.size() && is_terminator(input[at])) {
            at += 1;
        } else if (at + 1 < input.size() && input[at] == '\r' && input[at + 1] == '\n') {
            at += crlf ? 2 : 1;
        } else {
            fail("a delivered line is not followed by a terminator", run);
        }
    }
    const std::string rest = input.substr(at);
    if (rest.size() >= run.request)
        fail("a full buffer was left undelivered", run);
    if (partial_mode && rest.find_first_of(std::string("\0\n", 2)) != std::string::npos)
        fail("a complete line was left undelivered", run);
}

static bool turn_until(const Run &run, int fd, bool input_ended)
{
    for (int turns = 0; turns < 10000; ++turns) {
        int unread = 0;
        if (run.ended || (!input_ended && (ioctl(fd, FIONREAD, &unread) != 0 || unread == 0)))
            return true;
        if (T_event_mainloop_iter(env) < 0)
            return false;
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (env == nullptr) {
        fw_seterrorfunc(quiet, nullptr);
        env = fwd_env_init();
        T_event_register_pre_poll_handler_e(env, poll_only, nullptr);
    }
    if (size < 3)
        return 0;
    const uint32_t mode = data[0];
    Run run;
    run.request = 1 + data[1] % 64;
    const size_t step = data[2] == 0 ? size : data[2];
    const std::string input(reinterpret_cast<const char *>(data) + 3, size - 3);

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        std::abort();
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    FwConn *conn = fwasync_new_conn_e(env, sv[0]);
    if (conn == nullptr)
        std::abort();
    conn->handler = on_input;
    conn->end_cb = on_end;
    fwasync_set_opaque(conn, &run, nullptr);
    uint32_t bits = FWASYNC_LINE_MODE;
    if (mode & 1)
        bits |= FWASYNC_CRLF;
    if (mode & 2)
        bits |= FWASYNC_PARTIAL;
    if (mode & 4)
        bits |= FWASYNC_ONE_CALL;
    fwasync_conn_set_mode(conn, bits);
    fwasync_conn_get(conn, run.request);
    fwasync_set_events(conn);

    for (size_t at = 0; at < input.size(); at += step) {
        size_t n = std::min(step, input.size() - at);
        if (write(sv[1], input.data() + at, n) != ssize_t(n))
            std::abort();
        if (!turn_until(run, sv[0], false))
            fail("the connection stopped reading its input", run);
    }
    close(sv[1]);
    if (!turn_until(run, sv[0], true))
        fail("the connection did not end after its input ended", run);
    if (run.close_reason != FWASYNC_CLOSE_PEER)
        fail("the connection ended for another reason than the end of its input", run);
    check(input, (mode & 1) != 0, (mode & 2) != 0, run);
    return 0;
}
