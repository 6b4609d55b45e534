// The start-up hook of the operating-system layer, for the services that
// depend on it having run.
#pragma once

// Runs the hook once; later calls return at once.
void hv_os__startup();
