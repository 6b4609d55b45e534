// Steps shared by the sources of the reporting facility; not for callers
// outside it (tests use them to check the line format with a fixed time).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>

#include "base/debug/debug.h"

// Builds one line and sends it to the hook, the cyclic log, the plain log or
// standard error. hook null: the debug hook when one is installed.
int tdGeneralFunc(fw_errorfunc_t hook, void *hook_arg, FILE *unused, const char *mid, int err,
                  const char *fmt, va_list ap, int newline, int prefix, const char *topic,
                  uint32_t default_opt);

// Formats a message with its error text and newline into buf; returns its
// length. err must already be resolved (no negative value).
int tdFormatMessage(int err, const char *fmt, va_list ap, char *buf, int room, int newline);

// Builds the prefix for the option word; when tm is null the time part is a
// single blank (local time not available). Returns its length.
int td__BuildPrefix(uint32_t opt, const char *topic, const char *mid, const struct tm *tm, char *buf,
                    int room);

// Cuts at most 400 bytes into lines of 20 "%02x " groups and hands each
// line to emit.
void td__HexLines(const void *bytes, int len, void (*emit)(const char *line, void *ctx), void *ctx);

// Applies a TDERROR_DBG_OPT style option list.
void parse_debug_options(const char *text);

// Month names "Jan" to "Dec".
extern const char *const td__month_names[12];
