#pragma once

namespace Tarnwick {

// The whole run of the daemon: initialise, run the event loop, shut down.
// Every failure of the start-up ends here as one line on standard output,
// one in the system log and an exit code (-1 bad option or configuration
// file, -3 help, -4 library failure, -5 destination failure, -6 anything
// else; 0 after a run).
int Main(int argc, char **argv);

} // namespace Tarnwick
