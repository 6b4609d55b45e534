// The one clock of certificate validation and revocation: seconds since
// 1970, the system's unless a test put another source in its place.
#pragma once

long fwValidate_Now();
// Reads the time from now from here on; null restores the system clock.
void fwValidate_SetTimeSource(long (*now)());
