// Gated lines: how library code writes its debug, error and topic lines.
//
// Each macro tests the cheap gate of its kind of line first, so the
// arguments (a strerror(errno), an address turned into text ...) are
// evaluated only when the line may be written. The format goes straight to
// the writer, which keeps printf checking and the full line size, and the
// caller's errno is the same after the line as before it.
//
// err: 0 none, positive for that error number, negative for the errno the
// caller had when the line began; its text follows the message after ": ".
//
// A module names its lines with one-line aliases, for example
//   #define MOD_DEBUG(err, ...) TD_DEBUG_LINE((err), __VA_ARGS__)
//   #define MOD_TOPIC(...) TD_TOPIC_LINE("mod", TD_FREQ_ALL, 0, __VA_ARGS__)
#pragma once

#include <cerrno>

#include "base/debug/debug.h"

// The error number a line carries: a negative err stands for the errno
// saved when the line began.
inline int td__line_err(int err, int saved_errno)
{
    return err < 0 ? saved_errno : err;
}

// A debug line, written while library debugging is on.
#define TD_DEBUG_LINE(err, ...)                                                                              \
    do {                                                                                                     \
        if (herror__gate()) {                                                                                \
            int td_saved_errno_ = errno;                                                                     \
            herror_func(0, td__line_err((err), td_saved_errno_), __VA_ARGS__);                               \
            errno = td_saved_errno_;                                                                         \
        }                                                                                                    \
    } while (0)

// An error line, written while the thresholds let error lines through.
#define TD_ERROR_LINE(err, ...)                                                                              \
    do {                                                                                                     \
        if (error__gate()) {                                                                                 \
            int td_saved_errno_ = errno;                                                                     \
            error(0, td__line_err((err), td_saved_errno_), __VA_ARGS__);                                     \
            errno = td_saved_errno_;                                                                         \
        }                                                                                                    \
    } while (0)

// A warning an administrator must see without debugging (admin_warning):
// the error line, and the message to the administrator's sink. Meant for
// the few lines that tell what the administrator has to mend, never for
// failures a debug line explains.
#define TD_ADMIN_LINE(err, ...)                                                                              \
    do {                                                                                                     \
        int td_saved_errno_ = errno;                                                                         \
        admin_warning(td__line_err((err), td_saved_errno_), __VA_ARGS__);                                    \
        errno = td_saved_errno_;                                                                             \
    } while (0)

// A topic line under the given topics at frequency freq, written when some
// topic is on and the topics let this one through.
#define TD_TOPIC_LINE(topics, freq, err, ...)                                                                \
    do {                                                                                                     \
        if (tderror__gate()) {                                                                               \
            int td_saved_errno_ = errno;                                                                     \
            tderrorFunc((topics), (freq), td__line_err((err), td_saved_errno_), __VA_ARGS__);                \
            errno = td_saved_errno_;                                                                         \
        }                                                                                                    \
    } while (0)
