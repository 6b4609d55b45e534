// The error code of the last failing session-layer call.
#include "session/nexal_errno_codes.h"

int nexal_errno = 0;
