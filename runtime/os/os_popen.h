// A popen of our own: runs a command line with its standard input or output
// on a pipe. Command lines are the library's own fixed texts, which may use
// shell redirection, so anything but a bare absolute program path runs
// through /bin/sh.
#pragma once

#include <cstdio>

// mode "r" reads the command's standard output, "w" writes its standard
// input. NULL when the pipe, the fork or the stream fails or the mode is
// another one.
FILE *fw_popen(const char *command, const char *mode);
// Closes the stream and waits for its command; the command's wait status,
// or -1 for a stream that fw_popen did not make.
int fw_pclose(FILE *stream);
