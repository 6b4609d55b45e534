// Per-thread state shared by the text writers and readers.
#pragma once

#include <cstddef>
#include <cstdint>

// Messages kept per read before "Too many errors...\n" closes the list.
constexpr int kSioMaxErrors = 31;

struct global_vars_t {
    char *outbuf = nullptr; // reusable buffer of the string writers
    int32_t outsize = 1000; // its size; doubled at each growth
    int growable = 0;       // writing into the reusable buffer
    int nerrors = 0;
    char *errors[kSioMaxErrors + 2] = {};
    char *file = nullptr; // shown in messages
    int line = 0;         // lines counted since the file name was set
    int last_code = 0;
    int oldstyle = 0;
    size_t outlen = 0;           // length of the last text in outbuf
    bool secure_written = false; // outbuf holds a secure text to wipe

    global_vars_t() = default;
    global_vars_t(const global_vars_t &) = delete;
    global_vars_t &operator=(const global_vars_t &) = delete;
    ~global_vars_t();
};

global_vars_t &sio__state();

// Whether the calling thread is inside sio_swrite_old.
int sio__oldstyle();

// Every buffer of the text reader and writer that may have held a secure
// value is shown to this observer, when one is set, as it is given up (freed,
// or left at the end of its scope) after its wipe. Tests set it to check that
// nothing secret is left behind; it is null otherwise.
using sio_discard_fn = void (*)(const void *buf, size_t len);
extern sio_discard_fn sio__discard_observer;

inline void sio__discarded(const void *buf, size_t len)
{
    if (sio__discard_observer)
        sio__discard_observer(buf, len);
}

// Records one read error (code 0: a plain message) with the file prefix.
void sio__record(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
