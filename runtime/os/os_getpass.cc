/*
 * Prompts on the controlling terminal, or on stdin and stderr when /dev/tty cannot be opened. It
 * reads one line with echo and signal keys off and returns it in a static buffer that each call
 * clears and overwrites.
 */
#include "runtime/os/os_getpass.h"

#include <termios.h>

#include <cstdio>
#include <cstring>

static char password[128];

char *getpass_fw(const char *prompt)
{
    explicit_bzero(password, sizeof(password));
    FILE *tty = fopen("/dev/tty", "r+e");
    FILE *in = tty != nullptr ? tty : stdin;
    FILE *out = tty != nullptr ? tty : stderr;
    struct termios saved;
    bool changed = false;
    if (tcgetattr(fileno(in), &saved) == 0) {
        struct termios quiet = saved;
        // With ISIG cleared, interrupt keys arrive as input characters while typing instead of
        // raising signals.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ISIG);
        changed = tcsetattr(fileno(in), TCSAFLUSH, &quiet) == 0;
    }
    fputs(prompt != nullptr ? prompt : "", out);
    fflush(out);
    // Takes at most 127 characters; at end of input the result is empty.
    if (fgets(password, sizeof(password), in) != nullptr) {
        password[strcspn(password, "\n")] = '\0';
    }
    if (changed)
        tcsetattr(fileno(in), TCSAFLUSH, &saved);
    if (tty != nullptr)
        fclose(tty);
    fputc('\n', stdout);
    return password;
}
