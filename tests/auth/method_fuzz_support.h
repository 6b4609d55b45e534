// What the fuzz targets of the methods' handlers share: a connection whose
// peer is the fuzzer. The target writes the peer's bytes into the far end
// of a socket pair in the chunks its input chooses, turning the loop after
// each, and takes whatever the handler sends so that its writes never
// block. Nothing here needs the test framework.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "auth/frame/frame_methods_support.h"
#include "sic/fuzz_loop_support.h"

// The start of every input: one loop for the process, its lines silenced.
// False for an input too short or too long to run.
inline bool fuzz_method_input(size_t size)
{
    if (size < 1 || size > 16384)
        return false;
    fuzz_env();
    fw_set_dbgerrorfunc(fuzz_quiet, nullptr);
    return true;
}

// Turns the loop until it has nothing more to do for a while.
inline void fuzz_settle()
{
    for (int i = 0; i < 4; i++)
        T_event_mainloop_iter(fuzz_env());
}

// Takes what the handler sent.
inline void fuzz_drain(int fd)
{
    char buf[4096];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

// Writes the peer's bytes data[at..size) into peer_fd as chunks (one byte
// n, then up to n bytes written at once) until the run ends, then ends the
// peer's output and closes its end. False when the run did not end.
inline bool fuzz_feed_chunks(const uint8_t *data, size_t size, size_t at, int peer_fd, const MethodRun &run)
{
    while (at < size && !run.ended) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        at++;
        if (n && write(peer_fd, data + at, n) != ssize_t(n))
            break;
        at += n;
        fuzz_settle();
        fuzz_drain(peer_fd);
    }
    shutdown(peer_fd, SHUT_WR);
    const bool ended = fuzz_turn_until([&] {
        fuzz_drain(peer_fd);
        return run.ended;
    });
    close(peer_fd);
    if (!ended)
        fprintf(stderr, "the handler did not end\n");
    return ended;
}

// Whether the run ended as a method may: back in the channel without an
// error, or with an error of the codes given recorded.
inline bool fuzz_run_ended_well(const MethodRun &run, bool (*coded)(int error))
{
    const bool ok = run.returned ? run.error == 0 : run.error == 0 || coded(run.error);
    if (!ok)
        fprintf(stderr, "returned %d with error %d\n", run.returned, run.error);
    return ok;
}

// Runs the method on a fresh socket pair against the peer bytes from
// data[1..size) and aborts unless it ends as a method may, with a failure
// recording one of the codes given.
inline void fuzz_run_method(const uint8_t *data, size_t size, MethodRun &run, bool (*coded)(int error))
{
    int sv[2];
    fuzz_pair(sv);
    if (!start_method_run(fuzz_env(), sv[0], &run) || !fuzz_feed_chunks(data, size, 1, sv[1], run) ||
        !fuzz_run_ended_well(run, coded))
        std::abort();
}
