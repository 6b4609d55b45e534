// The one clock of certificate validation and revocation: seconds since
// 1970, the system's unless a test put another source in its place.
#pragma once

using fwValidate_TimeSource = long (*)();

long fwValidate_Now();
// Reads the time from now from here on; null restores the system clock.
// Gives the source it replaces, null for the system clock, so that a
// caller can put it back.
fwValidate_TimeSource fwValidate_SetTimeSource(fwValidate_TimeSource now);
