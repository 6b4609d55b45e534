#pragma once

#include "glue/identity/sic_id_check.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The library's own records; the application only holds pointers to them.
struct _NexalEnv;
struct _NexalEntity;
struct _NexalSession;

namespace Tarnwick {

// One field of a log record as the LEA client delivers it: attribute id, LEA
// value type, the 16-byte value (integers, addresses and ports in its first
// bytes) and the dictionary id (-1 for none). Laid out as the library's own
// record field, so a record's fields are taken over in one copy.
struct alignas(8) LeaField {
    int32_t attributeId;
    int32_t valueType;
    unsigned char value[16];
    int32_t dictionaryId;
};

// A scheduled call of the library's event loop: called once with its argument.
using NexalTimerCallback = void (*)(void *argument);
// A signal's call on the library's event loop: called with the signal number.
using NexalSignalCallback = void (*)(int signal);
// Takes the text of a library warning an administrator must see, without
// the library's stamp.
using NexalWarningSink = void (*)(const char *text);

// Every call the application makes into the Nexal library, in one place.
// The engine, the statistics and the record factory reach the library only
// through Current(): the daemon's own implementation calls the linked
// session and LEA layers, and the unit tests install a fake that can refuse
// any call on demand.
class NexalLibrary {
public:
    // nexal_errno codes the application names.
    static constexpr int32_t NoError = 0;
    static constexpr int32_t UnknownError = 1;

    // Why a session ended, as nexal_session_end_reason gives it: the ends
    // the daemon tells apart.
    static constexpr int32_t EndByApplication = 1;
    static constexpr int32_t BadVersion = 6;
    static constexpr int32_t PeerSendDrop = 7;
    static constexpr int32_t PeerEnded = 8;
    static constexpr int32_t PeerSendReset = 9;
    static constexpr int32_t CommIsDead = 10;
    static constexpr int32_t SicFailure = 11;
    static constexpr int32_t SessionTimeout = 12;

    // SIC errors the application names: the handshake did not end in time.
    static constexpr int32_t SicTimeout = 148;

    virtual ~NexalLibrary() = default;

    // nexal_get_sdk_version: the library version number.
    virtual int32_t GetSdkVersion() = 0;
    // nexal_errno: the library's current error code.
    virtual int32_t Errno() = 0;
    // nexal_errno_str: the text of an error code, or null.
    virtual const char *ErrnoText(int32_t code) = 0;
    // nexal_set_errno.
    virtual void SetErrno(int32_t code) = 0;
    // fw_set_adminfunc: the library's warnings that an administrator must
    // see without debugging (a certificate file others can read, a refused
    // revocation list, a new control key learnt) go to sink besides
    // standard error; null takes the sink away.
    virtual void SetWarningSink(NexalWarningSink sink) = 0;

    // The library's start-up checks of what a method needs, made before
    // nexal_init; each is true, or false with the reason in why. File names
    // resolve as nexal_init will resolve them; path receives the result.
    // nexal_check_sic_name: a SIC name the library can match peers by.
    virtual bool CheckSicName(const std::string &name, std::string &why) = 0;
    // The daemon's own certificate in a certificate file that passed its
    // check: its subject and its dates, in seconds since 1970 (UTC).
    struct OwnCertificate {
        std::string subject;
        int64_t notBefore = 0;
        int64_t notAfter = 0;
    };
    // nexal_check_cert_file: the certificate file opens under the password
    // the SIC name gives and holds a key with its certificate, which own
    // receives. checked receives the file itself, read and decoded, for
    // the caller to hand to Init, so that the start reads it only once.
    virtual bool CheckCertificateFile(const std::string &file, const std::string &sicName, std::string &path,
                                      std::string &why, OwnCertificate &own, NexalCheckedCert &checked) = 0;
    // nexal_check_ca_sha1: the library reads the text as the fingerprint of
    // "nexal_sslca_server_ca_sha1".
    virtual bool CheckServerCaSha1(const std::string &text, std::string &why) = 0;
    // nexal_check_local_dir: the "local" method takes the directory.
    virtual bool CheckLocalDirectory(const std::string &directory, std::string &why) = 0;
    // nexal_check_putkey_file: the put-key file of "fwn1", "ssl" or
    // "sslclear" is a regular file this process can read.
    virtual bool CheckPutKeyFile(const std::string &method, std::string &path, std::string &why) = 0;
    // nexal_check_putkey_dir: this process can create a file in the
    // directory of that put-key file, where the method writes its keys.
    virtual bool CheckPutKeyDirectory(const std::string &method, std::string &directory,
                                      std::string &why) = 0;

    // nexal_check_session_cache: for a certificate method, whether the
    // product directory's "database" directory can hold the TLS session
    // store; false with that directory and why. Without the store every
    // connection makes a full handshake.
    virtual bool CheckSessionCache(int32_t authType, std::string &directory, std::string &why) = 0;

    // nexal_init with NEXAL_SIC_NAME and NEXAL_SSLCA_FILE, a non-empty
    // serverCaSha1 as the configuration value "nexal_sslca_server_ca_sha1"
    // and a non-empty sharedLocalPath as "nexal_shared_local_path"; null on
    // refusal. The own identity takes the certificate file CheckCertificateFile
    // gave (nexal_init_checked) when it is the one it names, and reads the
    // file itself otherwise; what it does not take is wiped on the return.
    virtual _NexalEnv *Init(const char *sicName, const char *certificateFile, const char *serverCaSha1,
                            const char *sharedLocalPath, NexalCheckedCert checked) = 0;
    // nexal_init_entity of a LEA_CLIENT carrying the engine's seven handlers.
    virtual _NexalEntity *InitClientEntity(_NexalEnv *environment) = 0;
    // nexal_init_entity of the LEA_SERVER "lea_server"; ports and address in
    // network order.
    virtual _NexalEntity *InitServerEntity(_NexalEnv *environment, uint16_t port, uint16_t authPort,
                                           uint32_t address, int32_t authType, const char *entitySicName) = 0;
    // lea_new_suspended_session on a log named by its file name; position 0
    // is the start of the log, 1 its end.
    virtual _NexalSession *NewSuspendedSession(_NexalEntity *client, _NexalEntity *server,
                                               const char *fileName, int32_t position) = 0;
    // lea_session_resume.
    virtual void ResumeSession(_NexalSession *session) = 0;
    // nexal_suspend_session_read: nothing more is read from the session's
    // connection (shared by both sessions); a dispatch of it that is
    // running stops after the datagram it is at, and what is left of the
    // read stays held.
    virtual void SuspendSessionRead(_NexalSession *session) = 0;
    // nexal_deliver_session_read: hands on at once what the session's
    // connection has read and holds, the records among it going to the
    // record handler; outside the connection's own dispatch only.
    virtual void DeliverSessionRead(_NexalSession *session) = 0;
    // nexal_end_session: the session ends on the next turn of the loop.
    virtual void EndSession(_NexalSession *session) = 0;
    // nexal_session_end_reason, asked by an end handler.
    virtual int32_t SessionEndReason(_NexalSession *session) = 0;
    // nexal_session_demux_failure, asked by an end handler: the failing
    // result of the demultiplexer that ended the session (a datagram that
    // could not be read), 0 when the session did not end that way.
    virtual int32_t SessionDemuxFailure(_NexalSession *session) = 0;
    // nexal_get_sic_error: the secure channel's error on the session's
    // connection; false when there is none.
    virtual bool SicError(_NexalSession *session, int32_t &code, std::string &text) = 0;
    // nexal_get_sic_error_step: the step of the handshake or method that
    // failed and why, beside the error of SicError; false when none was
    // recorded.
    virtual bool SicErrorStep(_NexalSession *, std::string &) { return false; }
    // What the log server has sent on a session's connection.
    enum class Heard { Nothing, Bytes, Datagram };
    // nexal_get_comm_heard: whether the session's connection is up (the
    // log server accepted it, and over the authenticated port the secure
    // channel's handshake is done) and what the log server has sent on it
    // since: nothing, bytes that made no whole datagram, or a datagram;
    // false when the session has no connection.
    virtual bool ConnectionHeard(_NexalSession *session, bool &connected, Heard &heard) = 0;
    // nexal_start_keep_alive.
    virtual void StartKeepAlive(_NexalSession *session, int32_t intervalMs) = 0;
    // nexal_mainloop: returns when nothing is left to wait for.
    virtual void MainLoop(_NexalEnv *environment) = 0;
    // nexal_schedule: a one-shot call after delayMs milliseconds.
    virtual void Schedule(_NexalEnv *environment, uint32_t delayMs, NexalTimerCallback callback,
                          void *argument) = 0;
    // nexal_deschedule: removes the pending call of that callback and argument.
    virtual void Deschedule(_NexalEnv *environment, NexalTimerCallback callback, void *argument) = 0;
    // Calls callback on the environment's event loop, never inside another
    // of its callbacks, when one of the signals arrives; until
    // UnwatchSignals, which gives them their default action back.
    virtual void WatchSignals(_NexalEnv *environment, std::initializer_list<int> signals,
                              NexalSignalCallback callback) = 0;
    virtual void UnwatchSignals(_NexalEnv *environment) = 0;
    // Sleeps for seconds outside the event loop, which keeps the watched
    // signals blocked meanwhile; one that arrives has its callback made at
    // once and ends the sleep.
    virtual void PauseUnlessSignalled(unsigned int seconds) = 0;
    // nexal_destroy_entity.
    virtual void DestroyEntity(_NexalEntity *entity) = 0;
    // nexal_env_destroy.
    virtual void DestroyEnvironment(_NexalEnv *environment) = 0;

    // lea_attr_name: the attribute's name in the session's dictionary, or null.
    virtual const char *AttributeName(_NexalSession *session, int32_t attributeId) = 0;
    // lea_attr_names_stamp: stays the same while the session's attribute
    // names stay, and no two name sets share one; 0 when unknown, which
    // makes the caller read the names again.
    virtual uint64_t AttributeNamesStamp(_NexalSession *) { return 0; }
    // lea_resolve_field: the field's text with its length, valid until the
    // next call on the session; empty when the value has no text.
    virtual std::string_view ResolveField(_NexalSession *session, const LeaField &field) = 0;

    // The implementation in use: the installed one, else CreateDefault's.
    static NexalLibrary &Current();
    // Puts an implementation in place (not owned); null returns to the default.
    static void Install(NexalLibrary *library);

private:
    // The daemon's own implementation, over the linked library.
    static NexalLibrary *CreateDefault();
};

} // namespace Tarnwick
