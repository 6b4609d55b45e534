// The machine-wide FIPS 140 mode setting: the registry value "FIPS_140"
// under "SOFTWARE\Halvorn\SIC", read once per process.
#pragma once

// 1 in FIPS mode, 0 otherwise (also when the registry cannot be read). A
// change of the value takes effect in the next process.
int IsFIPS140();
// In FIPS mode restarts the machine, as a failed self-test demands; returns
// at once otherwise, and also when the restart is not permitted.
void fips_reboot();
