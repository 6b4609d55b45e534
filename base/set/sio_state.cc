/*
 * Keeps the text reader's per-thread state: the read errors, the file name and line that prefix
 * them, the last error code and the reusable output buffer, which is wiped before it is freed if
 * it held a secure text. sio__record appends to a null-terminated list of at most kSioMaxErrors
 * messages, and one "Too many errors" entry then closes it; sio_error hands that list out.
 * sio_noscope_set(1) clears the file and count and installs sio_noscope_ignore, which records each
 * undefined name as a plain message and leaves the reference out.
 */
#include "base/set/internal/sio_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/set/sio.h"

// One state per thread, freed at thread end (C++ thread_local stands in for
// the run-time's thread-local storage, which this layer cannot use).
static thread_local global_vars_t tl_state;

global_vars_t &sio__state()
{
    return tl_state;
}

sio_discard_fn sio__discard_observer;

global_vars_t::~global_vars_t()
{
    for (char *&e : errors)
        free(e);
    free(file);
    if (outbuf && secure_written)
        explicit_bzero(outbuf, outlen);
    if (outbuf)
        sio__discarded(outbuf, outlen);
    free(outbuf);
}

static const char *const kCodeText[] = {
    nullptr,        "Unexpected EOF",       "Syntax Error",  "Non List Definition",
    "Not in Scope", "Cannot Add Attribute", "Name Too Long",
};

static const char kTooMany[] = "Too many errors...\n";

static void set_slot(global_vars_t &st, int i, char *text)
{
    free(st.errors[i]);
    st.errors[i] = text;
}

static void append_message(global_vars_t &st, const char *text)
{
    set_slot(st, st.nerrors, strdup(text));
    st.nerrors++;
    // Keeps the list null-terminated for the callers of sio_error.
    set_slot(st, st.nerrors, nullptr);
}

void sio__record(int code, const char *fmt, ...)
{
    global_vars_t &st = tl_state;
    // Once the list is full, further errors only make sure that slot kSioMaxErrors holds the
    // closing message and the next slot the terminating null, so the closing message appears once.
    if (st.nerrors >= kSioMaxErrors) {
        char *last = st.errors[kSioMaxErrors];
        if (!last || strcmp(last, kTooMany) != 0) {
            set_slot(st, kSioMaxErrors, strdup(kTooMany));
            set_slot(st, kSioMaxErrors + 1, nullptr);
        }
        return;
    }
    // Prefix and message together take at most 1846 characters, however
    // long the file name is; the code's text follows within the buffer.
    constexpr size_t kBody = 1846;
    char msg[2072];
    size_t n = 0;
    if (st.file) {
        // snprintf returns the untruncated length, so n is clamped to kBody; with a name that
        // fills the body, the message gets a one-byte buffer and n stays at kBody, and the code
        // text still fits in the 226 spare bytes.
        int p = snprintf(msg, kBody + 1, "\"%s\", line %d: ", st.file, st.line + 1);
        n = p < 0 ? 0 : (static_cast<size_t>(p) > kBody ? kBody : static_cast<size_t>(p));
    }
    msg[n] = '\0';
    va_list ap;
    va_start(ap, fmt);
    int m = vsnprintf(msg + n, kBody + 1 - n, fmt, ap);
    va_end(ap);
    if (m > 0)
        n += static_cast<size_t>(m) > kBody - n ? kBody - n : static_cast<size_t>(m);
    if (code > 0 && code <= SIO_TOOLONG) {
        snprintf(msg + n, sizeof msg - n, ": %s\n", kCodeText[code]);
        st.last_code = code;
    } else {
        snprintf(msg + n, sizeof msg - n, "\n");
    }
    append_message(st, msg);
}

int sio_errno()
{
    return tl_state.last_code;
}

char **sio_error()
{
    return tl_state.nerrors > 0 ? tl_state.errors : nullptr;
}

char **sio_errors()
{
    return sio_error();
}

void sio_setfile(const char *name)
{
    global_vars_t &st = tl_state;
    st.line = 0;
    free(st.file);
    st.file = name ? strdup(name) : nullptr;
}

void siosetfile(const char *name)
{
    if (name) {
        sio_setfile(name);
        return;
    }
    // Unlike sio_setfile, a null name leaves the line count as it is.
    free(tl_state.file);
    tl_state.file = nullptr;
}

sio_noscope_fn sio_noscope_handler;

void sio_noscope_set(int mode)
{
    if (mode != 1) {
        sio_noscope_handler = nullptr;
        return;
    }
    global_vars_t &st = tl_state;
    free(st.file);
    st.file = nullptr;
    st.line = 0;
    st.nerrors = 0;
    sio_noscope_handler = sio_noscope_ignore;
}

fwset *sio_noscope_ignore(const char *name)
{
    global_vars_t &st = tl_state;
    size_t len = strlen(name);
    // With the file cleared by sio_noscope_set, an earlier message for this name begins with the
    // name itself, so each name is recorded once.
    for (int i = 0; i < st.nerrors && st.errors[i]; ++i)
        if (strncmp(st.errors[i], name, len) == 0)
            return reinterpret_cast<fwset *>(1);
    sio__record(0, "%s", name);
    return reinterpret_cast<fwset *>(1);
}

int sio__oldstyle()
{
    return tl_state.oldstyle;
}

void sio_cleanup() {}
