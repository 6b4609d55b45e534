// The library's error code: one process-wide value set by failing calls of
// the session layer and the layers above it, with a fixed text per code.
#pragma once

// The codes, in the order of their texts.
enum : int {
    NEXAL_ERR_NONE = 0,
    NEXAL_ERR_UNKNOWN = 1,
    NEXAL_ERR_SOCKET = 2,
    NEXAL_ERR_SYSTEM = 3,
    NEXAL_ERR_NULL_ARG = 4,
    NEXAL_ERR_COMM_TYPE = 5,
    NEXAL_ERR_SERVER_NOT_RUNNING = 6,
    NEXAL_ERR_SESSION_ID = 7,
    NEXAL_ERR_NOT_CONNECTED = 8,
    NEXAL_ERR_BAD_DATAGRAM = 9,
    NEXAL_ERR_BAD_ATTR = 10,
    NEXAL_ERR_SESSION_CLOSED = 11,
    NEXAL_ERR_MALLOC = 12,
    NEXAL_ERR_OPEN_FILE = 13,
    NEXAL_ERR_SOCKET_CREATE = 14,
    NEXAL_ERR_DG_SHORT_READ = 15,
    NEXAL_ERR_DG_SHORT_WRITE = 16,
    NEXAL_ERR_INFO = 17,
    NEXAL_ERR_CONGESTED = 18,
    NEXAL_ERR_SIC_INIT = 19,
    NEXAL_ERR_MULTI_SIC = 20,
};

extern int nexal_errno;

// Stores the code (with a debug line naming it) and returns the previous one.
int nexal_set_errno(int code);
// The text of a code; a negative code means the current one. A code outside
// the table gives "Unknown error value.".
const char *nexal_errno_str(int code);
