#include "app/engine/TarnwickEngine.h"

#include "app/config/ConfigManager.h"
#include "app/destination/DestinationFactory.h"
#include "app/engine/Logger.h"
#include "app/engine/StatisticsManager.h"
#include "app/errors/LeaExceptionNEXALError.h"
#include "app/records/RecordFactory.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace Tarnwick {

static const int32_t keepAliveMs = 5000;

// The library's warnings an administrator must see: standard error has
// them from the library; with -d only the system log is left to show them.
static void SyslogWarning(const char *text)
{
    Logger::Instance()->Syslog("%s", text);
}

void TarnwickEngine::Refuse(int32_t errorCode)
{
    // The program ends right after the raise; what was made is released so
    // that nothing of it is left behind.
    CleanUpEnvironment(environment_, client_, server_);
    logSession_ = nullptr;
    auditSession_ = nullptr;
    throw LeaExceptionNEXALError(errorCode);
}

int TarnwickEngine::Initialize(int argc, char **argv)
{
    NexalLibrary &library = NexalLibrary::Current();
    library.SetWarningSink(SyslogWarning);
    version_ = library.GetSdkVersion();

    ConfigManager *config = ConfigManager::Instance();
    config->Initialize(argc, argv);
    DestinationFactory::Instance()->Initialize();
    if (config->GetVerbose())
        config->DumpConfig();
    // Before the library is initialised: a certificate file it reads there
    // could be a FIFO. The library takes the file as the check read it.
    NexalCheckedCert checked = config->CheckMethodNeeds();
    // The library's refusals below name the configuration that asked for
    // what it refused.
    const char *configFile = config->GetConfigFile().c_str();

    Logger *log = Logger::Instance();
    environment_ = library.Init(config->GetSICName().c_str(), config->GetCertificateFilename().c_str(),
                                config->GetServerCaSha1().c_str(), config->GetSharedLocalPath().c_str(),
                                std::move(checked));
    if (environment_ == nullptr) {
        log->Error("Config error: %s: unable to create environment", configFile);
        Refuse(library.Errno());
    }

    const std::string address = config->GetNEXALAddress();
    client_ = library.InitClientEntity(environment_);
    server_ = library.InitServerEntity(environment_, htons(static_cast<uint16_t>(config->GetNEXALPort())),
                                       htons(static_cast<uint16_t>(config->GetNEXALAuthPort())),
                                       inet_addr(address.c_str()), config->GetAuthType(),
                                       config->GetEntitySICName().c_str());
    if (client_ == nullptr) {
        log->Error("Config error: %s: failed to initialize NEXAL client.", configFile);
        Refuse(library.Errno());
    }
    if (server_ == nullptr) {
        const int32_t code = library.Errno();
        log->Error("Config error: %s: failed to initialize NEXAL server %s (nexal_errno = %d).", configFile,
                   address.c_str(), code);
        Refuse(code);
    }

    const int32_t position = config->WantSendFromStart() ? 0 : 1;
    logSession_ = library.NewSuspendedSession(client_, server_, "fw.log", position);
    auditSession_ = library.NewSuspendedSession(client_, server_, "fw.adtlog", position);
    if (logSession_ == nullptr) {
        log->Error("Config error: %s: failed to start reading log file", configFile);
        Refuse(library.Errno());
    }
    if (auditSession_ == nullptr) {
        log->Error("Config error: %s: failed to start reading audit log file", configFile);
        Refuse(library.Errno());
    }
    logOpen_ = true;
    auditOpen_ = true;
    return 0;
}

int TarnwickEngine::Run()
{
    NexalLibrary &library = NexalLibrary::Current();
    Logger *log = Logger::Instance();
    library.ResumeSession(logSession_);
    library.ResumeSession(auditSession_);
    if (ConfigManager::Instance()->IsDaemonized() && daemon(1, 0) != 0)
        log->Error("Unable to detach from the terminal: %s", std::strerror(errno));

    // Watched only now: the detached process is the one that must hear them.
    library.WatchSignals(environment_, {SIGTERM, SIGINT}, [](int signal) { Instance()->Stop(signal); });

    log->Verbose("Calling nexal_mainloop.");
    StatisticsManager::Instance()->Initialize();
    library.StartKeepAlive(logSession_, keepAliveMs);
    library.StartKeepAlive(auditSession_, keepAliveMs);
    WatchLogServer(QuietLogServerMs);
    // From here on the library's error code tells what happened in the run.
    library.SetErrno(NexalLibrary::NoError);
    library.MainLoop(environment_);
    log->Verbose("Finished nexal_mainloop.");
    library.UnwatchSignals(environment_);
    if (stopSignal_ != 0)
        ReportGivenUpAtStop();

    if (environment_ != nullptr)
        CleanUpEnvironment(environment_, client_, server_);
    return 0;
}

void TarnwickEngine::Shutdown()
{
    NexalLibrary::Current().SetWarningSink(nullptr);
    DestinationFactory::Dispose();
    StatisticsManager::Dispose();
    RecordFactory::Dispose();
    ConfigManager::Dispose();
    TarnwickEngine::Dispose();
}

void TarnwickEngine::CleanUpEnvironment(_NexalEnv *&environment, _NexalEntity *&client, _NexalEntity *&server)
{
    NexalLibrary &library = NexalLibrary::Current();
    if (client != nullptr) {
        library.DestroyEntity(client);
        client = nullptr;
    }
    if (server != nullptr) {
        library.DestroyEntity(server);
        server = nullptr;
    }
    if (environment != nullptr) {
        library.DestroyEnvironment(environment);
        environment = nullptr;
    }
}

void TarnwickEngine::Stop(int signal)
{
    if (stopSignal_ != 0)
        return;
    stopSignal_ = signal;
    NexalLibrary &library = NexalLibrary::Current();
    // A record whose send keeps failing would hold the stop up for minutes:
    // from here on each record gets one try.
    if (Destination *destination = DestinationFactory::Instance()->GetCurrentDestination())
        destination->StopRetrying();
    // Nothing more is read from the log server, also when its connection
    // is found ready later in this turn; a read being handed on stops after
    // the record it is at.
    if (logOpen_)
        library.SuspendSessionRead(logSession_);
    if (auditOpen_)
        library.SuspendSessionRead(auditSession_);
    // The signal came in a record's send: the rest of its read is handed on
    // once that record is done, from the loop.
    if (sendingRecord_)
        library.Schedule(environment_, 0, FinishStop, this);
    else
        FinishStop(this);
}

void TarnwickEngine::FinishStop(void *engine)
{
    auto *self = static_cast<TarnwickEngine *>(engine);
    NexalLibrary &library = NexalLibrary::Current();
    // What the daemon has read is forwarded (or, when its one try fails,
    // given up and counted) before the sessions end, which would drop it.
    // Both sessions share the connection: either hands on all it holds.
    if (self->logOpen_)
        library.DeliverSessionRead(self->logSession_);
    if (self->auditOpen_)
        library.DeliverSessionRead(self->auditSession_);
    Logger::Instance()->Verbose("Signal %d: ending the sessions.", self->stopSignal_);
    StatisticsManager::Instance()->Report();
    // Once both have gone, the end handler releases the entities; when they
    // have gone already, that release is on its way.
    if (self->logOpen_)
        library.EndSession(self->logSession_);
    if (self->auditOpen_)
        library.EndSession(self->auditSession_);
}

void TarnwickEngine::ReportGivenUpAtStop() const
{
    const Destination *destination = DestinationFactory::Instance()->GetCurrentDestination();
    const uint32_t count = destination != nullptr ? destination->GetRecordsGivenUpAtStop() : 0;
    if (count == 0)
        return;
    const ConfigManager *config = ConfigManager::Instance();
    const std::string line = "Stopped by signal " + std::to_string(stopSignal_) + ": " +
                             std::to_string(count) + (count == 1 ? " record" : " records") +
                             " could not be sent to syslog host " + config->GetSyslogAddress() + " port " +
                             std::to_string(config->GetSyslogPort()) +
                             (count == 1 ? " and was" : " and were") + " given up without further retries.";
    Logger *log = Logger::Instance();
    log->Error("%s", line.c_str());
    log->Syslog("%s", line.c_str());
}

void TarnwickEngine::ReleaseEntities(void *engine)
{
    auto *self = static_cast<TarnwickEngine *>(engine);
    NexalLibrary &library = NexalLibrary::Current();
    library.UnwatchSignals(self->environment_);
    if (self->client_ != nullptr)
        library.DestroyEntity(self->client_);
    if (self->server_ != nullptr)
        library.DestroyEntity(self->server_);
    self->client_ = nullptr;
    self->server_ = nullptr;
}

void TarnwickEngine::SessionEnded(_NexalSession *session)
{
    NexalLibrary &library = NexalLibrary::Current();
    const int32_t reason = library.SessionEndReason(session);
    const int32_t demuxFailure = library.SessionDemuxFailure(session);
    // The log server ends a session with the LEA end, which the library
    // carries out as an end by the application, as it does a stop and a
    // datagram it could not read; only the last leaves a demultiplexer
    // failure behind. The session layer's own ends are by the peer. Every
    // other reason is a connection that failed or was refused.
    const bool orderly =
        demuxFailure == 0 && (reason == NexalLibrary::EndByApplication || reason == NexalLibrary::PeerEnded ||
                              reason == NexalLibrary::PeerSendDrop || reason == NexalLibrary::PeerSendReset);
    if (!orderly)
        NoteFailure(session, reason, demuxFailure);
    if (session == logSession_)
        logOpen_ = false;
    if (session == auditSession_)
        auditOpen_ = false;
    if (logOpen_ || auditOpen_)
        return;
    // Nothing is left to watch, and the wait would hold the loop up.
    if (watchMs_ != 0) {
        library.Deschedule(environment_, CheckLogServerHeard, this);
        watchMs_ = 0;
    }
    library.Schedule(environment_, 0, ReleaseEntities, this);
}

void TarnwickEngine::WatchLogServer(uint32_t delayMs)
{
    watchMs_ = delayMs;
    NexalLibrary::Current().Schedule(environment_, delayMs, CheckLogServerHeard, this);
}

// The port the connection goes to: the authenticated one when given.
static int32_t LogServerPort()
{
    ConfigManager *config = ConfigManager::Instance();
    return config->GetNEXALAuthPort() != 0 ? config->GetNEXALAuthPort() : config->GetNEXALPort();
}

// A wait as the line tells it: whole seconds, or milliseconds.
static std::string WaitText(uint32_t ms)
{
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

void TarnwickEngine::CheckLogServerHeard(void *engine)
{
    auto *self = static_cast<TarnwickEngine *>(engine);
    const uint32_t waited = self->watchMs_;
    self->watchMs_ = 0;
    // Both sessions share the connection; either open one tells of it.
    _NexalSession *session = self->logOpen_     ? self->logSession_
                             : self->auditOpen_ ? self->auditSession_
                                                : nullptr;
    bool connected = false;
    NexalLibrary::Heard heard = NexalLibrary::Heard::Nothing;
    // A connection not yet made ends with a line of its own when it fails;
    // once anything arrived, a quiet log server is normal.
    if (session == nullptr || !NexalLibrary::Current().ConnectionHeard(session, connected, heard) ||
        !connected || heard != NexalLibrary::Heard::Nothing)
        return;
    const std::string line = "Connection to " + self->LogServerName() +
                             ": the log server accepted the connection but has sent nothing in " +
                             WaitText(waited) + "; still waiting. Check that " +
                             std::to_string(LogServerPort()) +
                             " is the log server's LEA port: nexal_port is its clear port, "
                             "nexal_auth_port (or -p) its authenticated one.";
    Logger *log = Logger::Instance();
    log->Error("%s", line.c_str());
    log->Syslog("%s", line.c_str());
}

// Whether a whole datagram of the log server arrived on the session's
// connection; true when the library cannot tell, so that no advice rests on
// a guess. A few bytes and a reset are what a port that expects the secure
// channel's handshake answers a clear connection with.
static bool DatagramFromLogServer(_NexalSession *session)
{
    bool connected = false;
    NexalLibrary::Heard heard = NexalLibrary::Heard::Nothing;
    return !NexalLibrary::Current().ConnectionHeard(session, connected, heard) ||
           heard == NexalLibrary::Heard::Datagram;
}

std::string TarnwickEngine::LogServerName() const
{
    return "log server " + ConfigManager::Instance()->GetNEXALAddress() + " port " +
           std::to_string(LogServerPort());
}

// What a session's end reason says went wrong with the connection.
static std::string EndReasonText(int32_t reason, bool libraryError)
{
    switch (reason) {
    case NexalLibrary::SicFailure:
        return "the secure channel refused the connection";
    case NexalLibrary::CommIsDead:
        // A connection that could not be made leaves the library's error
        // code set; one that was up and went away does not.
        return libraryError ? "the connection failed"
                            : "the connection was lost before the log server ended the session";
    case NexalLibrary::SessionTimeout:
        return "the session timed out";
    case NexalLibrary::BadVersion:
        return "the log server answered with another protocol version";
    default:
        return "the session could not be set up (end reason " + std::to_string(reason) + ")";
    }
}

void TarnwickEngine::NoteFailure(_NexalSession *session, int32_t reason, int32_t demuxFailure)
{
    // Both sessions share the connection, so they mostly fail together: the
    // first failure is the one reported.
    if (!failure_.empty())
        return;
    NexalLibrary &library = NexalLibrary::Current();
    std::string what;
    // Said in the parentheses when neither the secure channel nor the
    // library has an error to tell.
    std::string cause;
    if (demuxFailure != 0) {
        what = "a datagram from the log server could not be read";
        cause = "demultiplexer result " + std::to_string(demuxFailure);
    } else {
        what = EndReasonText(reason, library.Errno() != NexalLibrary::NoError);
    }
    int32_t code = 0;
    std::string text;
    if (library.SicError(session, code, text)) {
        // The number and its text first, then the step that failed and why.
        std::string step;
        if (library.SicErrorStep(session, step))
            text += "; " + step;
        what += " (SIC error " + std::to_string(code) + ": " + text + ")";
        // The library knows the port did not answer in time, not which
        // setting named it.
        if (code == NexalLibrary::SicTimeout)
            what += std::string(": check that ") + ConfigManager::Instance()->AuthPortSource() +
                    " is the log server's authenticated port";
    } else if ((code = library.Errno()) != NexalLibrary::NoError) {
        const char *errorText = library.ErrnoText(code);
        what +=
            " (NEXAL error " + std::to_string(code) + ": " + (errorText != nullptr ? errorText : "") + ")";
    } else if (!cause.empty()) {
        what += " (" + cause + ")";
    } else if (reason == NexalLibrary::CommIsDead && ConfigManager::Instance()->GetNEXALAuthPort() == 0 &&
               !DatagramFromLogServer(session)) {
        // A clear connection that ends before the log server said a word of
        // the protocol went to a port that speaks another: most often the
        // authenticated one, which waits for the secure channel.
        what += ", with no datagram heard from it: check that nexal_port is the log server's clear LEA port";
    }
    failure_ = LogServerName() + ": " + what;
    Logger *log = Logger::Instance();
    log->Error("Connection to %s", failure_.c_str());
    log->Syslog("Connection to %s", failure_.c_str());
}

bool TarnwickEngine::IsNEXALAuditSession(const _NexalSession *session) const
{
    return session != nullptr && session == auditSession_;
}

} // namespace Tarnwick
