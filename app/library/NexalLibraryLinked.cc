/*
 * Implements every NexalLibrary call over the linked session and LEA layers, mostly as thin
 * forwards that turn the library's status results into bool and fill out-parameters. Static
 * asserts tie LeaField and the named end reasons to the library's own record layout and constants,
 * so fields and codes cross unchanged. Signals become loop events through a pipe: WatchSignals
 * creates it and registers it and each signal with the loop, WriteSignal puts numbers in it,
 * ReadSignals hands them to the callback, and UnwatchSignals undoes all of it.
 * PauseUnlessSignalled reuses the pipe outside the loop, and the warning sink lives in a static
 * that the library's hook reaches.
 */
#include "app/engine/TarnwickEngine.h"
#include "app/library/NexalLibrary.h"

#include "base/debug/debug.h"
#include "glue/identity/sic_id_check.h"
#include "glue/sic_glue.h"
#include "lea/client/lea_client.h"
#include "lea/client/lea_dict.h"
#include "runtime/loop/events.h"
#include "session/comm/nexal_comm.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_errno.h"
#include "session/env/nexal_loop.h"
#include "session/env/nexal_version.h"
#include "session/session/nexal_session.h"
#include "session/timer/nexal_timer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Tarnwick {

// The library's record fields and LeaField agree member for member, so
// fields pass between the two with their bytes as they are.
static_assert(sizeof(LeaField) == sizeof(lea_record_field) &&
                  offsetof(LeaField, attributeId) == offsetof(lea_record_field, attr_id) &&
                  offsetof(LeaField, valueType) == offsetof(lea_record_field, value_type) &&
                  offsetof(LeaField, value) == offsetof(lea_record_field, value) &&
                  sizeof(LeaField::value) == sizeof(lea_record_field::value) &&
                  offsetof(LeaField, dictionaryId) == offsetof(lea_record_field, dict_id),
              "LeaField is laid out as lea_record_field");
// A mismatch stops the build, so an end reason the library reports compares equal to the constant
// of the same name here.
static_assert(NexalLibrary::EndByApplication == END_BY_APPLICATION &&
                  NexalLibrary::BadVersion == BAD_VERSION && NexalLibrary::PeerSendDrop == PEER_SEND_DROP &&
                  NexalLibrary::PeerEnded == PEER_ENDED && NexalLibrary::PeerSendReset == PEER_SEND_RESET &&
                  NexalLibrary::CommIsDead == COMM_IS_DEAD && NexalLibrary::SicFailure == SIC_FAILURE &&
                  NexalLibrary::SessionTimeout == SESSION_TIMEOUT,
              "the end reasons the daemon names are the library's");

// A signal reaches the loop through a pipe: the handler only writes the
// signal number into it (all a handler may safely do), and the loop reads
// it like any other descriptor and makes the call there.
static int signalPipe[2] = {-1, -1};
// Set by WatchSignals and cleared by UnwatchSignals; numbers read while it is null are dropped.
static NexalSignalCallback signalCallback = nullptr;
// Only the signals the loop accepted, so UnwatchSignals removes exactly those and a pause unblocks
// exactly those.
static std::vector<int> watchedSignals;

// Runs as the signal handler; errno is saved and restored so the interrupted code never sees a
// change from the write.
static void WriteSignal(int signal)
{
    const int saved = errno;
    // The pipe carries one byte per signal, so the number is narrowed to a byte.
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal for the loop; this one may go.
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &number, 1);
    errno = saved;
}

// Reads up to 16 queued numbers at once and calls the callback for each in arrival order; the pipe
// is nonblocking, so an empty one returns -1 and no call is made.
static int ReadSignals(int fd, void *)
{
    unsigned char numbers[16];
    const ssize_t got = read(fd, numbers, sizeof(numbers));
    for (ssize_t i = 0; i < got && signalCallback != nullptr; ++i)
        signalCallback(numbers[i]);
    return 1;
}

// The watched signals let in for the rest of the process's signal mask.
static void MaskWithoutWatched(sigset_t &mask)
{
    // Reads the current mask without changing it, so the wait unblocks only the watched signals
    // and leaves the rest as they are.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (const int signal : watchedSignals)
        sigdelset(&mask, signal);
}

// Waits up to seconds, but ppoll applies the mask only during the wait, so a watched signal cannot
// arrive between unblocking and waiting and be missed.
static void PauseForSignals(unsigned int seconds)
{
    using Clock = std::chrono::steady_clock;
    // A deadline on the steady clock, so each turn after EINTR waits only for what is left instead
    // of the full time again.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    sigset_t mask;
    MaskWithoutWatched(mask);
    for (Clock::duration left = end - Clock::now(); left > Clock::duration::zero();
         left = end - Clock::now()) {
        const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // Splits what is left into seconds and nanoseconds; for example 2.5 s left is 2500000000
        // ns, giving 2 s and 500000000 ns.
        const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd pipeEnd{signalPipe[0], POLLIN, 0};
        // The watched signals are unblocked only inside this call, so any handler runs here and
        // leaves its number in the pipe.
        const int ready = ppoll(&pipeEnd, 1, &wait, &mask);
        // A number in the pipe: its callback runs here, outside the loop, and the pause ends
        // early.
        if (ready > 0) {
            ReadSignals(signalPipe[0], nullptr);
            return;
        }
        // Zero ready descriptors means the time has run out.
        if (ready == 0)
            return;
        // EINTR: a handler ran and wrote its number, which the next turn
        // reads. Any other failure waits out the pause without the pipe.
        if (errno != EINTR) {
            // Waits out this turn's remaining time with no signal able to end it early.
            nanosleep(&wait, nullptr);
            return;
        }
    }
}

// The library's warnings for the administrator reach the application's
// sink through this call, which the library's hook takes.
static NexalWarningSink warningSink = nullptr;

// Has the library's hook signature; the context argument is unused, since it was registered as
// null.
static int PassWarning(const char *text, void *)
{
    if (warningSink != nullptr)
        warningSink(text);
    return 0;
}

// The library calls of the daemon, made on the session and LEA layers
// linked into it.
class NexalLibraryLinked : public NexalLibrary {
public:
    int32_t GetSdkVersion() override
    {
        int version = 0;
        nexal_get_sdk_version(&version, nullptr, nullptr, nullptr, nullptr);
        return version;
    }

    int32_t Errno() override { return nexal_errno; }
    const char *ErrnoText(int32_t code) override { return nexal_errno_str(code); }
    void SetErrno(int32_t code) override { nexal_set_errno(code); }

    void SetWarningSink(NexalWarningSink sink) override
    {
        warningSink = sink;
        // A null sink also clears the library's hook instead of leaving PassWarning installed to
        // forward nothing.
        fw_set_adminfunc(sink != nullptr ? PassWarning : nullptr, nullptr);
    }

    bool CheckSicName(const std::string &name, std::string &why) override
    {
        // Every check follows the same rule: the library returns 0 on success, and any other value
        // is a refusal with its reason written into why.
        return nexal_check_sic_name(name.c_str(), &why) == 0;
    }

    bool CheckCertificateFile(const std::string &file, const std::string &sicName, std::string &path,
                              std::string &why, OwnCertificate &own, NexalCheckedCert &checked) override
    {
        // Filled by the library; only its subject and dates are copied out, while checked keeps
        // the decoded file for Init.
        NexalOwnCert cert;
        if (nexal_check_cert_file(nullptr, file.c_str(), sicName.c_str(), &path, &why, &cert, &checked) != 0)
            return false;
        own = {cert.subject, cert.not_before, cert.not_after};
        return true;
    }

    bool CheckServerCaSha1(const std::string &text, std::string &why) override
    {
        return nexal_check_ca_sha1(text.c_str(), &why) == 0;
    }

    bool CheckLocalDirectory(const std::string &directory, std::string &why) override
    {
        return nexal_check_local_dir(directory.c_str(), &why) == 0;
    }

    bool CheckPutKeyFile(const std::string &method, std::string &path, std::string &why) override
    {
        return nexal_check_putkey_file(nullptr, method.c_str(), &path, &why) == 0;
    }

    bool CheckPutKeyDirectory(const std::string &method, std::string &directory, std::string &why) override
    {
        return nexal_check_putkey_dir(nullptr, method.c_str(), &directory, &why) == 0;
    }

    bool CheckSessionCache(int32_t authType, std::string &directory, std::string &why) override
    {
        return nexal_check_session_cache(authType, &directory, &why) == 0;
    }

    _NexalEnv *Init(const char *sicName, const char *certificateFile, const char *serverCaSha1,
                    const char *sharedLocalPath, NexalCheckedCert checked) override
    {
        // The library takes configuration values from a command line of
        // "-v key value" groups; it consumes the vector it is given, so the
        // texts are copies of the daemon's own.
        std::vector<std::string> texts;
        // Only non-empty values become options; for example a fingerprint with an empty shared
        // path gives the three texts "-v", "nexal_sslca_server_ca_sha1" and the fingerprint.
        for (const auto &[key, value] : {std::pair{"nexal_sslca_server_ca_sha1", serverCaSha1},
                                         std::pair{"nexal_shared_local_path", sharedLocalPath}}) {
            if (value != nullptr && *value != '\0')
                texts.insert(texts.end(), {"-v", key, value});
        }
        // With no option to pass, the call leaves out NEXAL_ARGV altogether.
        if (texts.empty())
            return nexal_init_checked(std::move(checked), NEXAL_SIC_NAME, sicName, NEXAL_SSLCA_FILE,
                                      certificateFile, 0);
        // The pointers point into texts, which is not resized after this point and lives until the
        // call returns.
        std::vector<char *> arguments;
        for (std::string &text : texts)
            arguments.push_back(text.data());
        // The count leaves out the null terminator, argv-style: both options set gives 6 texts, a
        // count of 6 and a seventh, null entry.
        int count = static_cast<int>(arguments.size());
        arguments.push_back(nullptr);
        return nexal_init_checked(std::move(checked), NEXAL_ARGV, &count, arguments.data(), NEXAL_SIC_NAME,
                                  sicName, NEXAL_SSLCA_FILE, certificateFile, 0);
    }

    // Each handler tag is followed by its function, and the list ends with 0; all seven handlers
    // are the engine's static members.
    _NexalEntity *InitClientEntity(_NexalEnv *environment) override
    {
        return nexal_init_entity(
            environment, LEA_CLIENT, NEXAL_SESSION_START_HANDLER, TarnwickEngine::LeaStartHandler,
            LEA_RECORD_HANDLER, TarnwickEngine::LeaRecordHandler, LEA_DICT_HANDLER,
            TarnwickEngine::LeaDictionaryHandler, LEA_EOF_HANDLER, TarnwickEngine::LeaEofHandler,
            LEA_SWITCH_HANDLER, TarnwickEngine::LeaSwitchHandler, LEA_FILTER_ACK_HANDLER,
            TarnwickEngine::LeaFilterQueryAckHandler, NEXAL_SESSION_END_HANDLER,
            TarnwickEngine::LeaEndHandler, 0);
    }

    // Ports and address arrive in network order and are only widened to int, never byte-swapped.
    _NexalEntity *InitServerEntity(_NexalEnv *environment, uint16_t port, uint16_t authPort, uint32_t address,
                                   int32_t authType, const char *entitySicName) override
    {
        return nexal_init_entity(environment, LEA_SERVER, NEXAL_ENTITY_NAME, "lea_server", NEXAL_SERVER_PORT,
                                 static_cast<int>(port), NEXAL_SERVER_AUTH_PORT, static_cast<int>(authPort),
                                 NEXAL_SERVER_IP, address, NEXAL_SERVER_AUTH_TYPE, static_cast<int>(authType),
                                 NEXAL_ENTITY_SIC_NAME, entitySicName, 0);
    }

    _NexalSession *NewSuspendedSession(_NexalEntity *client, _NexalEntity *server, const char *fileName,
                                       int32_t position) override
    {
        // Mode 1, and file type 0: the log is named by its file name.
        return lea_new_suspended_session(client, server, 1, 0, fileName, static_cast<int>(position));
    }

    void ResumeSession(_NexalSession *session) override { lea_session_resume(session); }

    void SuspendSessionRead(_NexalSession *session) override { nexal_suspend_session_read(session); }
    void DeliverSessionRead(_NexalSession *session) override { nexal_deliver_session_read(session); }
    void EndSession(_NexalSession *session) override { nexal_end_session(session); }
    int32_t SessionEndReason(_NexalSession *session) override { return nexal_session_end_reason(session); }
    int32_t SessionDemuxFailure(_NexalSession *session) override
    {
        return nexal_session_demux_failure(session);
    }

    // Success with a zero error number still counts as no error, and a null message becomes empty
    // text.
    bool SicError(_NexalSession *session, int32_t &code, std::string &text) override
    {
        int number = 0;
        const char *message = nullptr;
        if (nexal_get_sic_error(session, &number, &message) != 0 || number == 0)
            return false;
        code = number;
        text = message != nullptr ? message : "";
        return true;
    }

    bool SicErrorStep(_NexalSession *session, std::string &step) override
    {
        const char *text = nullptr;
        // A failing call or a null text both mean that no step was recorded.
        if (nexal_get_sic_error_step(session, &text) != 0 || text == nullptr)
            return false;
        step = text;
        return true;
    }

    bool ConnectionHeard(_NexalSession *session, bool &connected, Heard &heard) override
    {
        int up = 0;
        int said = 0;
        if (nexal_get_comm_heard(session, &up, &said) != 0)
            return false;
        connected = up != 0;
        // Any value other than the datagram or bytes constant reads as Nothing.
        heard = said == NEXAL_HEARD_DATAGRAM ? Heard::Datagram
                : said == NEXAL_HEARD_BYTES  ? Heard::Bytes
                                             : Heard::Nothing;
        return true;
    }

    void StartKeepAlive(_NexalSession *session, int32_t intervalMs) override
    {
        nexal_start_keep_alive(session, intervalMs);
    }

    void MainLoop(_NexalEnv *environment) override { nexal_mainloop(environment); }

    void Schedule(_NexalEnv *environment, uint32_t delayMs, NexalTimerCallback callback,
                  void *argument) override
    {
        nexal_schedule(environment, static_cast<int>(delayMs), callback, argument);
    }

    void Deschedule(_NexalEnv *environment, NexalTimerCallback callback, void *argument) override
    {
        nexal_deschedule(environment, callback, argument);
    }

    void WatchSignals(_NexalEnv *environment, std::initializer_list<int> signals,
                      NexalSignalCallback callback) override
    {
        // The pipe is made once and reused by later watches; if it cannot be made, nothing is
        // registered, and PauseUnlessSignalled falls back to a plain sleep. Nonblocking lets a
        // handler's write into a full pipe fail at once instead of hanging.
        if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        fwd_env *loop = nexal_env_get_t_env(environment);
        signalCallback = callback;
        // The read end is registered before any signal, so a number written by the first handler
        // already has a reader.
        T_event_set_socket_e(loop, signalPipe[0], ReadSignals, nullptr);
        for (const int signal : signals) {
            // The loop blocks the signal outside its wait, so the handler
            // never runs in the middle of a record.
            if (T_event_set_signal_e(loop, signal, WriteSignal, SA_RESTART) == 0)
                watchedSignals.push_back(signal);
        }
    }

    void PauseUnlessSignalled(unsigned int seconds) override
    {
        // Without a pipe nothing can end the wait early, so the pause is a plain sleep.
        if (signalPipe[0] < 0)
            sleep(seconds);
        else
            PauseForSignals(seconds);
    }

    void UnwatchSignals(_NexalEnv *environment) override
    {
        fwd_env *loop = nexal_env_get_t_env(environment);
        // Signals are removed before the pipe is closed, so no handler can write into a closed
        // descriptor.
        for (const int signal : watchedSignals)
            T_event_del_signal_e(loop, signal);
        watchedSignals.clear();
        if (signalPipe[0] >= 0) {
            T_event_del_socket_e(loop, signalPipe[0]);
            close(signalPipe[0]);
            close(signalPipe[1]);
            // Reset to -1 so a later WatchSignals creates a new pipe instead of using closed
            // descriptors.
            signalPipe[0] = signalPipe[1] = -1;
        }
        signalCallback = nullptr;
    }

    void DestroyEntity(_NexalEntity *entity) override { nexal_destroy_entity(entity); }
    void DestroyEnvironment(_NexalEnv *environment) override { nexal_env_destroy(environment); }

    const char *AttributeName(_NexalSession *session, int32_t attributeId) override
    {
        return lea_attr_name(session, attributeId);
    }

    uint64_t AttributeNamesStamp(_NexalSession *session) override { return lea_attr_names_stamp(session); }

    std::string_view ResolveField(_NexalSession *session, const LeaField &field) override
    {
        lea_record_field libraryField;
        // Copies the bytes instead of casting the pointer; the layout asserts above make this an
        // exact conversion between the two types.
        std::memcpy(static_cast<void *>(&libraryField), &field, sizeof(libraryField));
        size_t length = 0;
        const char *text = lea_resolve_field_sized(session, libraryField, &length);
        // A null text becomes an empty view; either way the view is valid only until the next call
        // on the session.
        return text != nullptr ? std::string_view(text, length) : std::string_view();
    }
};

NexalLibrary *NexalLibrary::CreateDefault()
{
    // A function-local static, so it is built once on the first call, even with concurrent
    // callers, and lives until the process exits.
    static NexalLibraryLinked linked;
    return &linked;
}

} // namespace Tarnwick
