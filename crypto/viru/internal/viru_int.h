// What the offload client's sources share, and the seams their tests use.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "base/debug/debug_gate.h"
#include "crypto/viru/viru_msg.h"

#define VIRU_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define VIRU_ERROR(...) TD_ERROR_LINE(0, __VA_ARGS__)

// Operation numbers beyond the four RSA ones of viru.h.
enum : int { VIRU_ECDSA_SIGN = 4, VIRU_ECDSA_VERIFY = 5, VIRU_ECDH_COMPUTE_KEY = 6, VIRU_LAST_OP = 6 };

// Client states of a thread.
enum : uint32_t {
    VIRU_STATE_INITIAL = 0,
    VIRU_STATE_STARTING = 1,
    VIRU_STATE_STARTED = 2,
    VIRU_STATE_CONNECTING = 3,
    VIRU_STATE_CONNECTED = 4,
    VIRU_STATE_CLOSED = 5,
};

// Random bytes the daemon keeps; each request tops its pool up to this.
constexpr uint32_t VIRU_RANDOM_POOL = 4096;

// One input of a request: a variable field, or a 4-byte word when is_word.
struct viru_field_t {
    bool is_word;
    uint32_t word;
    viru_len_and_buf_t lb;
};

// Sends one request (the random field, then the fields) and reads its
// response. out: the caller's output buffer and its capacity, or null for
// an operation without output; its len becomes the output's length. 0 with
// the daemon's result in *result, or -1 when the operation was not done.
int viru_client_do_op(int op, const viru_field_t *fields, int count, viru_len_and_buf_t *out, int *result);
// Checks a response of len bytes in buf for the operation and takes its
// output into out (null: none expected); 0 with *result and the new random
// level in *level, or -1 with a line.
int viru__handle_response(int op, unsigned char *buf, uint32_t len, viru_len_and_buf_t *out, int *result,
                          uint32_t *level);

// The daemon's full path into buf; 0, or -1 with a line.
int viru__zodar_path(char *buf, size_t size);

// The thread's client, ready for an operation: 0 when connected.
int viru__state_machine();
// The connected descriptor, or -1.
int viru__fd();
uint32_t viru__random_level();
void viru__set_random_level(uint32_t level);

// Seams for tests.
// The clock of the state machine (null: the system's).
typedef void (*viru__clock_fn)(struct timeval *now);
void viru__set_clock(viru__clock_fn fn);
// Milliseconds a response may take before the operation falls back
// (0: the default).
void viru__set_response_timeout(int ms);
int viru__response_timeout();
// Forgets the process-wide decisions and clears usage.
void viru__forget();
uint32_t viru__state();
// The thread's socket name, or null before it is made.
const char *viru__socket_name();
// The daemon this thread started, or 0.
pid_t viru__daemon_pid();
// Closes the client and puts the thread back in the initial state.
void viru__reset_thread();
// Takes fd as the thread's connection to the daemon.
void viru__adopt_fd(int fd);
