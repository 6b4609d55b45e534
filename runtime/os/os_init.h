// The start-up hook of the operating-system layer. It runs once, before the
// program's main function (from a static object) or on the first call of a
// service that depends on it, whichever comes first: it takes the process
// id, settles the virtual-system context from FWDIR and HVDIR, applies the
// start-up CPU affinity and reads HV_CHECK_LEAKS.
#pragma once

// The leak-check switch: 1 when HV_CHECK_LEAKS was set at start-up.
int purify_is_running();
