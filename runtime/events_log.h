// Lines the event loop and its triggers write: debug lines behind the debug
// gate, error lines always, topic lines under "tevent" by frequency.
// err: 0 none, negative for the current errno, positive for that number.
#pragma once

void T_event_debug(int err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void T_event_error(int err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void T_event_topic(int freq, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
