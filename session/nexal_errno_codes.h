// The session layer's error code and the values of it that the datagram
// codec sets.
#pragma once

extern int nexal_errno;

enum : int {
    NEXAL_ERR_MALLOC = 12,   // "Failed to malloc"
    NEXAL_ERR_DG_READ = 15,  // "Datagram length is too short for reading"
    NEXAL_ERR_DG_WRITE = 16, // "Datagram length is too short for writing"
    NEXAL_ERR_INFO = 17,     // "BAD type of nexal-info  or other info error"
};
