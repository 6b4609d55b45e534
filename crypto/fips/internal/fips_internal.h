// For tests: the restart that fips_reboot performs and the cached setting.
#pragma once

using fips__restart_fn = void (*)();

// Replaces the restart (by default: sync the file systems, then the reboot
// system call); returns the one it replaced.
fips__restart_fn fips__set_restart(fips__restart_fn fn);
// Forgets the cached setting, so the next IsFIPS140 reads the registry.
void fips__forget();
