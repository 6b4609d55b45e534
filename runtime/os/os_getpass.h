// Reads a password from the controlling terminal without echo.
#pragma once

// The line typed (at most 127 characters, without its newline), kept in one
// static buffer that the next call overwrites.
char *getpass_fw(const char *prompt);
