// The recorded operating-system options, set through HvOsOptionSet and
// HvOsOptionReset.
#pragma once

extern unsigned hv_os__options;
extern int hv_os__reserved_fds;
