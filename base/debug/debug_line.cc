// The line writer: option words, hooks, the prefix and the message of one
// line, and the choice of its destination.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/debug/internal/debug_internal.h"

// Holds the option words, the error, debug and administrator hooks and the application name, and
// builds each output line. tdGeneralFunc first turns a negative err into errno. It then hands the
// bare formatted message, with no prefix, to the given hook, or to the debug hook when no hook is
// given. Without a hook it ORs default_opt with TdDbgOpt, builds the prefix from those bits and
// the local time, appends the message and passes the line to tdOutput. tdOutput picks the cyclic
// log, else the plain log, else standard error.
uint32_t TdDbgOpt = 0;
uint32_t TdDefaultOpt = TD_OPT_TIME | TD_OPT_TID | TD_OPT_PID | TD_OPT_HOST | TD_OPT_PROG | TD_OPT_MID;
uint32_t ErrorDefaultOpt = TD_OPT_STDERR2LOG;
int dodebugprt = 0;

const char *const td__month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

static fw_errorfunc_t error_hook;
static void *error_hook_arg;
static fw_errorfunc_t debug_hook;
static void *debug_hook_arg;
static fw_errorfunc_t admin_hook;
static void *admin_hook_arg;
static const char *application_name;
static char host_name[64];
static bool host_name_read;

void TdSetOpt(uint32_t bits)
{
    // Only TdDbgOpt gains the bits, and every line ORs its default word with TdDbgOpt, so a bit
    // set here reaches every kind of line.
    TdDbgOpt |= bits;
}

void TdResetOpt(uint32_t bits)
{
    // The default words must be cleared too, or a bit set in one of them would stay in effect
    // through the OR.
    TdDbgOpt &= ~bits;
    ErrorDefaultOpt &= ~bits;
    TdDefaultOpt &= ~bits;
}

void TdResetAllOpt()
{
    TdDbgOpt = 0;
}
void TdResetDefaultOpt()
{
    TdDefaultOpt = 0;
}
uint32_t TdGetOpt()
{
    return TdDbgOpt;
}

void fw_seterrorfunc(fw_errorfunc_t func, void *arg)
{
    error_hook = func;
    error_hook_arg = arg;
}

void fw_geterrorfunc(fw_errorfunc_t *func, void **arg)
{
    if (func)
        *func = error_hook;
    if (arg)
        *arg = error_hook_arg;
}

void fw_set_dbgerrorfunc(fw_errorfunc_t func, void *arg)
{
    debug_hook = func;
    debug_hook_arg = arg;
}

void fw_get_dbgerrorfunc(fw_errorfunc_t *func, void **arg)
{
    if (func)
        *func = debug_hook;
    if (arg)
        *arg = debug_hook_arg;
}

void fw_set_adminfunc(fw_errorfunc_t func, void *arg)
{
    admin_hook = func;
    admin_hook_arg = arg;
}

void fw_get_adminfunc(fw_errorfunc_t *func, void **arg)
{
    if (func)
        *func = admin_hook;
    if (arg)
        *arg = admin_hook_arg;
}

void SetApplicationName(const char *name)
{
    application_name = name;
}
const char *GetApplicationName()
{
    return application_name;
}

const char *GetErrorText(int err)
{
    return strerror(err);
}

// The host name is read once; a failure leaves it empty for good.
static const char *cached_host_name()
{
    if (!host_name_read) {
        // errno is saved and restored so that a failed lookup does not change what the caller
        // sees.
        int saved = errno;
        // One byte less than the buffer is offered and the last byte is forced to NUL, since a
        // truncated name need not be terminated.
        if (gethostname(host_name, sizeof host_name - 1) != 0)
            host_name[0] = '\0';
        host_name[sizeof host_name - 1] = '\0';
        host_name_read = true;
        errno = saved;
    }
    return host_name;
}

// Appends printf output to buf at *len, never beyond room; a cut text leaves
// *len at room - 1.
static void append(char *buf, int room, int *len, const char *fmt, ...) HV_PRINTF(4, 5);
static void append(char *buf, int room, int *len, const char *fmt, ...)
{
    // Once the buffer is full nothing more is taken, so later parts of a prefix are dropped rather
    // than written past room.
    if (*len >= room - 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf reports the untruncated length. Example: room 10, *len 4, n 8; only 5 characters
    // fit, and *len becomes 9.
    int n = vsnprintf(buf + *len, room - *len, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    *len = n < room - *len ? *len + n : room - 1;
}

// Example with PROG, PID, TID and TIME, name srv, pid 12, thread 34 and 5 Mar 09:07:03 gives "[srv
// 12 34][5 Mar  9:07:03] ". Whichever of the three fields comes first opens the bracket, and the
// bracket is closed only if one was opened.
int td__BuildPrefix(uint32_t opt, const char *topic, const char *mid, const struct tm *tm, char *buf,
                    int room)
{
    int len = 0;
    bool open = false;
    buf[0] = '\0';
    if ((opt & TD_OPT_PROG) && application_name) {
        append(buf, room, &len, "[%s", application_name);
        open = true;
    }
    if (opt & TD_OPT_PID) {
        append(buf, room, &len, "%s %d", open ? "" : "[", (int)getpid());
        open = true;
    }
    if (opt & TD_OPT_TID) {
        append(buf, room, &len, "%s %u", open ? "" : "[", (unsigned)syscall(SYS_gettid));
        open = true;
    }
    if (open)
        append(buf, room, &len, "]");
    if (opt & TD_OPT_HOST)
        append(buf, room, &len, "@%s", cached_host_name());
    if (opt & TD_OPT_TIME) {
        // A null tm, from a failed localtime_r, keeps a single blank where the time would be.
        if (tm)
            append(buf, room, &len, "[%d %s %2d:%02d:%02d]", tm->tm_mday, td__month_names[tm->tm_mon % 12],
                   tm->tm_hour, tm->tm_min, tm->tm_sec);
        else
            append(buf, room, &len, " ");
    }
    if (opt & TD_OPT_TIME_BLANK)
        append(buf, room, &len, " ");
    if ((opt & TD_OPT_TOPIC) && topic)
        append(buf, room, &len, "[%s]", topic);
    if ((opt & TD_OPT_MID) && mid)
        append(buf, room, &len, "[MID=%s]", mid);
    append(buf, room, &len, " ");
    return len;
}

int tdFormatMessage(int err, const char *fmt, va_list ap, char *buf, int room, int newline)
{
    if (room <= 0)
        return 0;
    // The va_list is consumed here, so each ap can be formatted only once.
    int len = vsnprintf(buf, room, fmt, ap);
    if (len < 0 || len >= room) {
        // A message that does not fit is dropped whole rather than cut.
        buf[0] = '\0';
        len = 0;
    }
    // The error text and the newline are added only when at least 256 bytes remain, which leaves
    // room for ": text", the newline and its NUL. A message that fills the buffer gets neither.
    if (room - len < 256)
        return len;
    if (err != 0) {
        char text[128];
        // This form of strerror_r returns the text pointer. An empty text falls back to the
        // number.
        const char *s = strerror_r(err, text, sizeof text);
        if (s && *s)
            len += snprintf(buf + len, room - len, ": %s", s);
        else
            len += snprintf(buf + len, room - len, ": %d", err);
    }
    if (newline) {
        buf[len++] = '\n';
        buf[len] = '\0';
    }
    return len;
}

// Sends a finished line to the cyclic log, the plain log or standard error.
static void tdOutput(const char *line, int len, uint32_t default_opt)
{
    bool to_file = false;
    if (CyclicLogFile) {
        CyclicFileWrite(CyclicLogFile, line, len);
        to_file = true;
    } else if (TdLogFile) {
        fwrite(line, 1, len, TdLogFile);
        fflush(TdLogFile);
        to_file = true;
    } else {
        fwrite(line, 1, len, stderr);
    }
    // The echo to standard error happens only when the line went to a file, so output already sent
    // to standard error is not written twice.
    if (to_file && ((default_opt | TdDbgOpt) & TD_OPT_LOG2STDERR))
        fwrite(line, 1, len, stderr);
}

int tdGeneralFunc(fw_errorfunc_t hook, void *hook_arg, FILE *, const char *mid, int err, const char *fmt,
                  va_list ap, int newline, int prefix, const char *topic, uint32_t default_opt)
{
    // err < 0 stands for the errno of the caller; take it before anything
    // below can change it.
    if (err < 0)
        err = errno;
    char line[TD_LINE_SIZE];
    // An explicit hook wins, and the debug hook takes any line sent without one.
    if (!hook && debug_hook) {
        hook = debug_hook;
        hook_arg = debug_hook_arg;
    }
    if (hook) {
        // Hook output never reaches the log files or standard error, and the hook's result is
        // returned in place of the length.
        tdFormatMessage(err, fmt, ap, line, sizeof line, newline);
        return hook(line, hook_arg);
    }
    uint32_t opt = default_opt | TdDbgOpt;
    int len = 0;
    // With no option bits, or with prefix 0, the line is the message alone.
    if (opt != 0 && prefix) {
        struct tm tm_buf;
        const struct tm *tm = nullptr;
        if (opt & TD_OPT_TIME) {
            time_t now = time(nullptr);
            tm = localtime_r(&now, &tm_buf);
        }
        len = td__BuildPrefix(opt, topic, mid, tm, line, sizeof line);
    }
    // The message starts right after the prefix and gets only the room left.
    len += tdFormatMessage(err, fmt, ap, line + len, (int)sizeof line - len, newline);
    tdOutput(line, len, default_opt);
    return len;
}
