// Topic lines: every variant fixes the type, frequency, newline and prefix of
// the one common step, which writes the line when the topics let it through.
#include <cstdio>
#include <cstdlib>

#include "base/debug/internal/debug_internal.h"

// Entry points for topic lines, all funnelling into tdFunc. tdFunc drops the line unless
// tdIsPrintable lets its type and frequency through the named topics. It then calls tdGeneralFunc
// with TdDefaultOpt, with the topics text as the prefix topic, and with the prefix on unless
// noprefix is set. The variadic entries start and end their own va_list through TD_VARIADIC, while
// the TdV entries take one the caller started and must end after the call. tdFunc ignores its
// sixth parameter. It returns 0 for a filtered line, else the result of tdGeneralFunc.
int tdFunc(uint32_t type, const char *mid, const char *topics, uint32_t freq, int err, int, int newline,
           int noprefix, const char *fmt, va_list ap)
{
    if (!tdIsPrintable(type, topics, freq))
        return 0;
    return tdGeneralFunc(nullptr, nullptr, nullptr, mid, err, fmt, ap, newline, !noprefix, topics,
                         TdDefaultOpt);
}

// Expands to a variadic entry that hands its arguments to tdFunc.
#define TD_VARIADIC(call)                                                                                    \
    va_list ap;                                                                                              \
    va_start(ap, fmt);                                                                                       \
    int rc = call;                                                                                           \
    va_end(ap);                                                                                              \
    return rc

// This entry, TdGeneralFunc and tdprintflnFunc all write the same kind of line: info type, with
// newline and prefix.
int tderrorFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_INFO, nullptr, topics, freq, err, 0, 1, 0, fmt, ap));
}

int TdGeneralFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_INFO, nullptr, topics, freq, err, 0, 1, 0, fmt, ap));
}

int tdprintflnFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_INFO, nullptr, topics, freq, err, 0, 1, 0, fmt, ap));
}

// The printf form: a prefix, but no newline appended.
int tdprintfFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_INFO, nullptr, topics, freq, err, 0, 0, 0, fmt, ap));
}

// The ln form without a prefix: only the message and a newline.
int tdprintlnFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_INFO, nullptr, topics, freq, err, 0, 1, 1, fmt, ap));
}

// Neither a prefix nor a newline.
int tdprintFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_INFO, nullptr, topics, freq, err, 0, 0, 1, fmt, ap));
}

// Same as TdVPrintfLn, but with the caller's message type, which tdIsPrintable compares with the
// thresholds.
int TdVPrintfLnEx(uint32_t type, const char *topics, uint32_t freq, int err, const char *fmt, va_list ap)
{
    return tdFunc(type, nullptr, topics, freq, err, 0, 1, 0, fmt, ap);
}

int TdVPrintfLn(const char *topics, uint32_t freq, int err, const char *fmt, va_list ap)
{
    return tdFunc(TD_INFO, nullptr, topics, freq, err, 0, 1, 0, fmt, ap);
}

int TdVPrintf(const char *topics, uint32_t freq, int err, const char *fmt, va_list ap)
{
    return tdFunc(TD_INFO, nullptr, topics, freq, err, 0, 0, 0, fmt, ap);
}

int TdVPrintLn(const char *topics, uint32_t freq, int err, const char *fmt, va_list ap)
{
    return tdFunc(TD_INFO, nullptr, topics, freq, err, 0, 1, 1, fmt, ap);
}

int TdVPrint(const char *topics, uint32_t freq, int err, const char *fmt, va_list ap)
{
    return tdFunc(TD_INFO, nullptr, topics, freq, err, 0, 0, 1, fmt, ap);
}

// mid appears in the prefix as [MID=...] when TD_OPT_MID is set, and the initial TdDefaultOpt
// includes that bit.
int tdInfoFunc(const char *mid, const char *topics, uint32_t freq, int err, int ignored, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_INFO, mid, topics, freq, err, ignored, 1, 0, fmt, ap));
}

int tdNoticeFunc(const char *mid, const char *topics, uint32_t freq, int err, int ignored, const char *fmt,
                 ...)
{
    TD_VARIADIC(tdFunc(TD_NOTICE, mid, topics, freq, err, ignored, 1, 0, fmt, ap));
}

int tdWrnFunc(const char *mid, const char *topics, uint32_t freq, int err, int ignored, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_WRN, mid, topics, freq, err, ignored, 1, 0, fmt, ap));
}

int tdErrFunc(const char *mid, const char *topics, uint32_t freq, int err, int ignored, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_ERR, mid, topics, freq, err, ignored, 1, 0, fmt, ap));
}

// Here err comes before freq, unlike the fixed variants, and the caller chooses newline and
// noprefix.
int tdInfoLnFunc(const char *mid, const char *topics, int err, uint32_t freq, int ignored, int newline,
                 int noprefix, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_INFO, mid, topics, freq, err, ignored, newline, noprefix, fmt, ap));
}

int tdErrExitFunc(const char *mid, const char *topics, int status, int err, uint32_t freq, int ignored,
                  const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int rc = tdFunc(TD_ERR, mid, topics, freq, err, ignored, 1, 0, fmt, ap);
    va_end(ap);
    // The exit happens even when the topics filtered the line out.
    if (status != 0)
        exit(status);
    return rc;
}

// The Def variants use TD_FREQ_ALL and no error number.
int tdDefInfoFunc(const char *topics, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_INFO, nullptr, topics, TD_FREQ_ALL, 0, 0, 1, 0, fmt, ap));
}

int tdDefNoticeFunc(const char *topics, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_NOTICE, nullptr, topics, TD_FREQ_ALL, 0, 0, 1, 0, fmt, ap));
}

int tdDefWrnFunc(const char *topics, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_WRN, nullptr, topics, TD_FREQ_ALL, 0, 0, 1, 0, fmt, ap));
}

int tdDefErrFunc(const char *topics, const char *fmt, ...)
{
    TD_VARIADIC(tdFunc(TD_ERR, nullptr, topics, TD_FREQ_ALL, 0, 0, 1, 0, fmt, ap));
}

// Carries the topics and the frequency through the void context of td__HexLines.
struct HexTopic {
    const char *topics;
    uint32_t freq;
};

static void tderror_hex_line(const char *line, void *ctx)
{
    const HexTopic *t = static_cast<const HexTopic *>(ctx);
    // Each hex line is filtered on its own at info type, and "%s" keeps the hex text from being
    // read as a format.
    tdInfoFunc(nullptr, t->topics, t->freq, 0, 0, "%s", line);
}

void hex_tderror(const char *topics, uint32_t freq, const void *bytes, int len)
{
    HexTopic t{topics, freq};
    // At most 400 bytes are shown, 20 to a line.
    td__HexLines(bytes, len, tderror_hex_line, &t);
}
