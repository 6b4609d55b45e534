/*
 * Error lines go to standard error, with the error text when err is not 0; debug and topic lines
 * are dropped.
 */
#include "runtime/events_log.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

void T_event_debug(int, const char *, ...) {}

void T_event_error(int err, const char *fmt, ...) {
  if (err < 0) err = errno;
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  // A line longer than 1023 characters is cut short.
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (err != 0)
    fprintf(stderr, " %s: %s\n", line, strerror(err));
  else
    fprintf(stderr, " %s\n", line);
}

void T_event_topic(int, const char *, ...) {}
