// The library's reporting facility: debug, topic and error lines, their
// prefixes, the topic table with its levels, the output choice (hook, cyclic
// log, plain log or standard error), the TDERROR_ environment settings and the
// size-limited cyclic log files.
//
// All settings are process-wide globals meant to be set up before threads
// run. Library code writes its lines through the gated macros of
// base/debug/debug_gate.h, which test the cheap gate before a line is built.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#define HV_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Option bits of an option word.
enum : uint32_t {
    TD_OPT_TIME = 0x0002,
    TD_OPT_TID = 0x0004,
    TD_OPT_PID = 0x0008,
    TD_OPT_HOST = 0x0010,
    TD_OPT_PROG = 0x0020,
    TD_OPT_LOG2STDERR = 0x0040,
    TD_OPT_STDERR2LOG = 0x0080,
    TD_OPT_TOPIC = 0x0100,
    TD_OPT_MUTE = 0x0200,
    TD_OPT_TIME_BLANK = 0x0400,
    TD_OPT_MSDEV = 0x0800,
    TD_OPT_MID = 0x1000,
};

// Message types (levels) and frequency classes.
enum : uint32_t { TD_NONE = 0, TD_ERR = 1, TD_WRN = 2, TD_NOTICE = 3, TD_INFO = 4 };
enum : uint32_t { TD_FREQ_RARE = 0, TD_FREQ_ALL = 5 };

// Size of the buffer one line is built in.
constexpr int TD_LINE_SIZE = 16384;
constexpr int TD_MAX_TOPICS = 100;

extern uint32_t TdDbgOpt;
extern uint32_t TdDefaultOpt;
extern uint32_t ErrorDefaultOpt;
extern uint32_t g_MsgTypeThr;
extern uint32_t g_MsgFreqThr;
extern uint32_t g_MsgTypeMaxThr;
extern uint32_t g_MsgFreqMaxThr;
extern int dodebugprt;
extern int TdTopics;
extern int TdTopicsCounter;
extern int CyclicLogSize;
extern int NumberOfLogFiles;
extern FILE *TdLogFile;

struct CyclicFile;
extern CyclicFile *CyclicLogFile;

// Gate of debug lines written through herror_func.
inline bool herror__gate()
{
    return dodebugprt != 0 || g_MsgTypeThr > 3;
}
// Gate of topic lines written through tderrorFunc and its family.
inline bool tderror__gate()
{
    return g_MsgTypeMaxThr > 3;
}
// Gate of error lines written through error: an ERR message of frequency 5
// against the global thresholds; the mute bit does not silence error lines.
inline bool error__gate()
{
    return TD_ERR < g_MsgTypeThr || (TD_ERR == g_MsgTypeThr && TD_FREQ_ALL <= g_MsgFreqThr);
}

// A hook gets the finished message text and its argument; its result is
// handed back to the caller of the writer.
typedef int (*fw_errorfunc_t)(const char *text, void *arg);

// Reporting. "err": 0 none, negative for the errno of the moment, positive for
// that error number; its text is appended after ": ".
int herror_func(int ignored, int err, const char *fmt, ...) HV_PRINTF(3, 4);
int herror_function(int ignored, int err, const char *fmt, ...) HV_PRINTF(3, 4);
int HerrorGeneralFunc(int err, const char *fmt, ...) HV_PRINTF(2, 3);
// Writes an error line when ERR passes the global thresholds; ends the
// process with exit(status) when status is non-zero.
int error(int status, int err, const char *fmt, ...) HV_PRINTF(3, 4);
// A warning an administrator must see without debugging: the error line,
// as error(0, ...) writes it, and the message alone (no prefix, no line
// end) to the administrator's sink when the application installed one, so
// that it also reaches where the application's own warnings go. The sink
// gets it whatever the thresholds of error lines.
int admin_warning(int err, const char *fmt, ...) HV_PRINTF(2, 3);
void hex_herror(const void *bytes, int len);
const char *GetErrorText(int err);

// Topic lines.
int tderrorFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...) HV_PRINTF(4, 5);
int TdGeneralFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...) HV_PRINTF(4, 5);
int tdprintflnFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...) HV_PRINTF(4, 5);
int tdprintfFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...) HV_PRINTF(4, 5);
int tdprintlnFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...) HV_PRINTF(4, 5);
int tdprintFunc(const char *topics, uint32_t freq, int err, const char *fmt, ...) HV_PRINTF(4, 5);
int TdVPrintfLnEx(uint32_t type, const char *topics, uint32_t freq, int err, const char *fmt, va_list ap);
int TdVPrintfLn(const char *topics, uint32_t freq, int err, const char *fmt, va_list ap);
int TdVPrintf(const char *topics, uint32_t freq, int err, const char *fmt, va_list ap);
int TdVPrintLn(const char *topics, uint32_t freq, int err, const char *fmt, va_list ap);
int TdVPrint(const char *topics, uint32_t freq, int err, const char *fmt, va_list ap);
int tdInfoFunc(const char *mid, const char *topics, uint32_t freq, int err, int ignored, const char *fmt, ...)
    HV_PRINTF(6, 7);
int tdNoticeFunc(const char *mid, const char *topics, uint32_t freq, int err, int ignored, const char *fmt,
                 ...) HV_PRINTF(6, 7);
int tdWrnFunc(const char *mid, const char *topics, uint32_t freq, int err, int ignored, const char *fmt, ...)
    HV_PRINTF(6, 7);
int tdErrFunc(const char *mid, const char *topics, uint32_t freq, int err, int ignored, const char *fmt, ...)
    HV_PRINTF(6, 7);
int tdInfoLnFunc(const char *mid, const char *topics, int err, uint32_t freq, int ignored, int newline,
                 int noprefix, const char *fmt, ...) HV_PRINTF(8, 9);
int tdErrExitFunc(const char *mid, const char *topics, int status, int err, uint32_t freq, int ignored,
                  const char *fmt, ...) HV_PRINTF(7, 8);
int tdDefInfoFunc(const char *topics, const char *fmt, ...) HV_PRINTF(2, 3);
int tdDefNoticeFunc(const char *topics, const char *fmt, ...) HV_PRINTF(2, 3);
int tdDefWrnFunc(const char *topics, const char *fmt, ...) HV_PRINTF(2, 3);
int tdDefErrFunc(const char *topics, const char *fmt, ...) HV_PRINTF(2, 3);
void hex_tderror(const char *topics, uint32_t freq, const void *bytes, int len);
// The common step of every topic line: written when the printability test
// passes.
int tdFunc(uint32_t type, const char *mid, const char *topics, uint32_t freq, int err, int ignored,
           int newline, int noprefix, const char *fmt, va_list ap);
int TdMatchTopics(const char *topics, uint32_t freq);

// Levels and topics.
int TdAddTopic(const char *name, uint32_t freq);
int tdAddTopic(const char *name, uint32_t type, uint32_t freq);
void TdRemoveTopic(const char *name);
void TdRemoveAllTopics();
void ShowTopics();
int tdIsPrintable(uint32_t type, const char *topics, uint32_t freq);
int tdTopicsPrintable(uint32_t type, const char *topics, uint32_t freq, const char *separators);
int tdAllPrintable(uint32_t type, uint32_t freq);

// Options.
void TdSetOpt(uint32_t bits);
void TdResetOpt(uint32_t bits);
void TdResetAllOpt();
void TdResetDefaultOpt();
uint32_t TdGetOpt();
void TdMute();
void TdUnMute();

// Output.
void fw_seterrorfunc(fw_errorfunc_t func, void *arg);
void fw_geterrorfunc(fw_errorfunc_t *func, void **arg);
void fw_set_dbgerrorfunc(fw_errorfunc_t func, void *arg);
void fw_get_dbgerrorfunc(fw_errorfunc_t *func, void **arg);
// The administrator's sink of admin_warning; null takes it away. Its result
// is not used.
void fw_set_adminfunc(fw_errorfunc_t func, void *arg);
void fw_get_adminfunc(fw_errorfunc_t *func, void **arg);
// The name is kept as given, not copied.
void SetApplicationName(const char *name);
const char *GetApplicationName();
int TdSetLog(const char *path);
int TdSetLogEx(const char *path, char *prev, int prev_size);
FILE *TdGetLogFileHandle();
// Makes a new cyclic log the destination of lines and closes the one before;
// -1, and no cyclic log, when the new one cannot be opened.
int TdSetCyclicLog(const char *path, int size);
int TdSetCyclicLogFiles(const char *path, int size, int nfiles);
int TdSwitchCyclicLog();

// Environment.
int TdParseEnv(char **envp);
int TdParseEnvEx(char **envp);
int TdParseEnvVar(const char *entry);
int TdGetEnvElgParams(const char *app, int *num_files, int *file_size);
int TdGetEnvElgParamsEx(char **envp, const char *app, int *num_files, int *file_size);
int TdGetDefaultEnvElgParams(int *num_files, int *file_size);

// Cyclic files: a size-limited live file with numbered backups "<path>.0"
// (newest) to "<path>.<n-2>". A record stays valid after CyclicFileClose.
CyclicFile *CyclicFileOpen(const char *path, int size_limit, int nfiles);
int CyclicFileWrite(CyclicFile *file, const void *bytes, int len);
int CyclicFileSwitch(CyclicFile *file);
int CyclicFileClose(CyclicFile *file);
int BackupFile(CyclicFile *file);
