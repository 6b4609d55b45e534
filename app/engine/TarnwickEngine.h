#pragma once

#include "app/engine/Singleton.h"
#include "app/library/NexalLibrary.h"

#include <cstdint>
#include <string>

struct lea_record_type;

namespace Tarnwick {

// Wires the daemon to the Nexal library: reads the configuration, opens the
// syslog destination, creates the library environment, the LEA client and
// server entities and the two suspended LEA sessions ("fw.log" and
// "fw.adtlog"), then runs the library's event loop until nothing is left.
class TarnwickEngine : public Singleton<TarnwickEngine> {
public:
    // The LEA sessions the engine opens: the log and the audit log.
    static constexpr int32_t SessionCount = 2;
    // How long a log server that accepted the connection may stay silent
    // before the daemon says so (once; it keeps waiting, since a quiet log
    // server is normal once records were read).
    static constexpr uint32_t QuietLogServerMs = 60000;

    // Returns 0; every failure is raised as one of the LeaException classes.
    int Initialize(int argc, char **argv);
    // Resumes the sessions, detaches with -d, starts the statistics and the
    // keep-alives, runs the event loop and then destroys what it created.
    int Run();
    // Disposes the singletons of the daemon; the destination closes its socket.
    static void Shutdown();
    // Destroys what is there and clears each reference.
    void CleanUpEnvironment(_NexalEnv *&environment, _NexalEntity *&client, _NexalEntity *&server);

    int32_t GetNEXALVersion() const { return version_; }
    _NexalEnv *GetNEXALEnvironment() { return environment_; }
    _NexalSession *GetNEXALSession() { return logSession_; }
    _NexalSession *GetNEXALAuditSession() { return auditSession_; }
    _NexalEntity *GetNEXALClient() { return client_; }
    _NexalEntity *GetNEXALServer() { return server_; }
    bool IsInitialized() const { return initialized_; }
    bool IsProcessing() const { return processing_; }
    void SetInitialized(bool initialized) { initialized_ = initialized; }
    void SetProcessing(bool processing) { processing_ = processing; }
    bool IsNEXALAuditSession(const _NexalSession *session) const;

    // Why the run failed: the first session that ended because its
    // connection failed, the secure channel refused it or a datagram of the
    // log server could not be read (not because the log server ended it),
    // with the log server's address and port and the library's reason.
    // Empty when no session failed.
    const std::string &GetFailure() const { return failure_; }
    // The signal that ended the run, or 0.
    int GetStopSignal() const { return stopSignal_; }
    // The normal ending, asked for by a signal: nothing more is read from
    // the log server, what was read is handed on, the statistics line is
    // written, then both sessions are ended, after which the loop returns.
    void Stop(int signal);
    // delayMs from now, looks at the sessions' connection: when the log
    // server accepted it but has sent nothing on it, one line on standard
    // error and in syslog names the log server and what to check. Run
    // starts it with QuietLogServerMs; the end of both sessions takes it
    // back.
    void WatchLogServer(uint32_t delayMs);

    // The handlers of the LEA client entity, in the form the library calls
    // them. Each returns 0, and none lets an exception out into the library.
    static int LeaStartHandler(_NexalSession *session);
    // Turns the record into its syslog line, sends it and counts it.
    static int LeaRecordHandler(_NexalSession *session, lea_record_type *record,
                                int32_t *attributePermutation);
    static int LeaDictionaryHandler(_NexalSession *session, int dictionaryId, int dictionaryType,
                                    int entryCount);
    static int LeaEofHandler(_NexalSession *session);
    static int LeaSwitchHandler(_NexalSession *session);
    // Reports the answer and resumes the session.
    static int LeaFilterQueryAckHandler(_NexalSession *session, int rulebaseId, int action, int result);
    static int LeaEndHandler(_NexalSession *session);

private:
    // Releases what Initialize made and raises the library's error.
    [[noreturn]] void Refuse(int32_t errorCode);
    // Called by the end handler: notes a failed end and, once both sessions
    // have gone, schedules the release of the entities.
    void SessionEnded(_NexalSession *session);
    // demuxFailure: the library's nexal_session_demux_failure, 0 for none.
    void NoteFailure(_NexalSession *session, int32_t reason, int32_t demuxFailure);
    // The rest of a stop, once no record is in the middle of its send:
    // hands on what was read, writes the statistics line and ends the
    // sessions.
    static void FinishStop(void *engine);
    // After a stop: one line, on standard error and in syslog, with the
    // number of records given up because of it, when there were any.
    void ReportGivenUpAtStop() const;
    // "log server <address> port <port>", the port the connection goes to.
    std::string LogServerName() const;
    // The end of WatchLogServer's wait.
    static void CheckLogServerHeard(void *engine);
    // With both sessions gone nothing is left to do: the signals go back to
    // their default action and the entities are destroyed with their
    // connection, which would otherwise linger for minutes, so that the
    // loop returns.
    static void ReleaseEntities(void *engine);

    _NexalEntity *client_ = nullptr;
    _NexalEntity *server_ = nullptr;
    _NexalSession *logSession_ = nullptr;
    _NexalSession *auditSession_ = nullptr;
    _NexalEnv *environment_ = nullptr;
    int32_t version_ = 0;
    bool initialized_ = false;
    bool processing_ = false;
    // The sessions whose end handler has not run yet.
    bool logOpen_ = false;
    bool auditOpen_ = false;
    int stopSignal_ = 0;
    // A record's send is under way: its retries let the stop signals in.
    bool sendingRecord_ = false;
    std::string failure_;
    // The wait of WatchLogServer while it is pending, 0 otherwise.
    uint32_t watchMs_ = 0;
};

} // namespace Tarnwick
