// The one clock of certificate and revocation checks: every "now" they
// compare dates with is read here, so that tests can put the checks at any
// moment without waiting.
#pragma once

// Seconds since 1970 by the clock; -1 when it cannot be read.
long fwValidate_Now();

// Replaces the clock; null puts the system clock back.
void fwValidate_SetClock(long (*now)());
