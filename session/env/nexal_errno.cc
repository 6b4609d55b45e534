/*
 * Keeps the process-wide error code and turns codes into fixed texts. The texts are found by their
 * index, so their order must follow the code enum. Setting a code also writes a debug line with
 * its text and the previous code.
 */
#include "session/env/nexal_errno.h"

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"

int nexal_errno = NEXAL_ERR_NONE;

static const char *const errno_texts[] = {
    "NO Error",
    "Unknown Error",
    "Socket layer error",
    "System error (look at errno)",
    "Argument is NULL or lacks some data",
    "Unknown comm type",
    "Server is not running (localy)",
    "Bad session ID value",
    "Comm is not connected/Unable to connect",
    "Recieved datagram is bad",
    "BAD attribute in vararg routine",
    "Session is closed (just before destroy)",
    "Failed to malloc",
    "Failed to open file",
    "Error during socket creation",
    "Datagram length is too short for reading",
    "Datagram length is too short for writing",
    "BAD type of nexal-info  or other info error",
    "Communication path is congested",
    "SIC intialization error",
    "Multiple SIC identity error",
};

constexpr int errno_count = sizeof errno_texts / sizeof errno_texts[0];
static const char unknown_text[] = "Unknown error value.";

// The table's text of a code, or null outside the table.
static const char *table_text(int code)
{
    // Only 0 to 20 (the 21 texts) give a text; any other code gives null, which both callers
    // replace with the unknown text.
    return code >= 0 && code < errno_count ? errno_texts[code] : nullptr;
}

const char *nexal_errno_str(int code)
{
    if (code < 0)
        code = nexal_errno;
    if (const char *text = table_text(code))
        return text;
    TD_DEBUG_LINE(0, "Unknown error value (%d)", code);
    return unknown_text;
}

int nexal_set_errno(int code)
{
    // The previous code is returned, so a caller can put it back with a second call.
    int previous = nexal_errno;
    TD_DEBUG_LINE(0, "NEXAL_SET_ERRNO: err = %2d  %s (pre = %2d)", code,
                  table_text(code) ? table_text(code) : unknown_text, previous);
    nexal_errno = code;
    return previous;
}
