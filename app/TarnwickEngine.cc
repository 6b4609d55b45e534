/*
 * Brings the LEA library up, runs it, and tears it down again. Initialize reads the configuration,
 * makes an environment, a client entity and a server entity, then opens suspended "fw.log" and
 * "fw.adtlog" sessions. Any failure logs a line and goes through Refuse, which releases what was
 * made and throws. Run resumes both sessions, may detach from the terminal, starts statistics and
 * keep-alives, and blocks in the library's main loop. When the loop returns, Run cleans up. The
 * record factory uses IsNEXALAuditSession to pick audit records.
 */
#include "app/TarnwickEngine.h"

#include "app/ConfigManager.h"
#include "app/DestinationFactory.h"
#include "app/LeaExceptionNEXALError.h"
#include "app/Logger.h"
#include "app/RecordFactory.h"
#include "app/StatisticsManager.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Tarnwick {

// Keep-alive period in milliseconds, given to each of the two sessions in Run.
static const int32_t keepAliveMs = 5000;

void TarnwickEngine::Refuse(int32_t errorCode)
{
    // The program ends right after the raise; what was made is released so
    // that nothing of it is left behind.
    CleanUpEnvironment(environment_, client_, server_);
    // Clearing the sessions means IsNEXALAuditSession matches no session after a refusal.
    logSession_ = nullptr;
    auditSession_ = nullptr;
    throw LeaExceptionNEXALError(errorCode);
}

int TarnwickEngine::Initialize(int argc, char **argv)
{
    NexalLibrary &library = NexalLibrary::Current();
    const char *program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    version_ = library.GetSdkVersion();

    ConfigManager *config = ConfigManager::Instance();
    config->Initialize(argc, argv);
    DestinationFactory::Instance()->Initialize();
    if (config->GetVerbose())
        config->DumpConfig();

    Logger *log = Logger::Instance();
    environment_ = library.Init(config->GetSICName().c_str(), config->GetCertificateFilename().c_str());
    if (environment_ == nullptr) {
        log->Error("Config error: %s: unable to create environment\n", program);
        Refuse(library.Errno());
    }

    const std::string address = config->GetNEXALAddress();
    client_ = library.InitClientEntity(environment_);
    // Both ports are turned to network byte order. inet_addr reads the address that ConfigManager
    // has already checked as dotted IPv4.
    server_ = library.InitServerEntity(environment_, htons(static_cast<uint16_t>(config->GetNEXALPort())),
                                       htons(static_cast<uint16_t>(config->GetNEXALAuthPort())),
                                       inet_addr(address.c_str()), config->GetAuthType(),
                                       config->GetEntitySICName().c_str());
    // Both entities are made before either is checked. A null one is skipped by
    // CleanUpEnvironment, so the order of the checks loses nothing.
    if (client_ == nullptr) {
        log->Error("Config error: %s: failed to initialize NEXAL client.\n", program);
        Refuse(library.Errno());
    }
    if (server_ == nullptr) {
        const int32_t code = library.Errno();
        log->Error("Config error: %s: failed to initialize NEXAL server %s (nexal_errno = %d).\n", program,
                   address.c_str(), code);
        Refuse(code);
    }

    // A -A on the command line gives start position 0; otherwise 1 is passed.
    const int32_t position = config->WantSendFromStart() ? 0 : 1;
    // The sessions start suspended, so no record is read until Run resumes them.
    logSession_ = library.NewSuspendedSession(client_, server_, "fw.log", position);
    auditSession_ = library.NewSuspendedSession(client_, server_, "fw.adtlog", position);
    if (logSession_ == nullptr) {
        log->Error("Config error: %s: failed to start reading log file\n", program);
        Refuse(library.Errno());
    }
    if (auditSession_ == nullptr) {
        log->Error("Config error: %s: failed to start reading audit log file\n", program);
        Refuse(library.Errno());
    }
    return 0;
}

int TarnwickEngine::Run()
{
    NexalLibrary &library = NexalLibrary::Current();
    Logger *log = Logger::Instance();
    library.ResumeSession(logSession_);
    library.ResumeSession(auditSession_);
    // With daemon(1, 0) the working directory is kept and the standard streams are redirected. A
    // failure is only logged, and the loop still runs in the foreground.
    if (ConfigManager::Instance()->IsDaemonized() && daemon(1, 0) != 0)
        log->Error("Unable to detach from the terminal: %s", std::strerror(errno));

    log->Verbose("Calling nexal_mainloop.");
    StatisticsManager::Instance()->Initialize();
    library.StartKeepAlive(logSession_, keepAliveMs);
    library.StartKeepAlive(auditSession_, keepAliveMs);
    // Blocks here for as long as the library's loop runs.
    library.MainLoop(environment_);
    log->Verbose("Finished nexal_mainloop.");

    // The check keeps the cleanup from running on an environment that is already gone.
    if (environment_ != nullptr)
        CleanUpEnvironment(environment_, client_, server_);
    return 0;
}

void TarnwickEngine::Shutdown()
{
    // The engine is disposed last, after the factories whose calls reach it.
    DestinationFactory::Dispose();
    StatisticsManager::Dispose();
    RecordFactory::Dispose();
    ConfigManager::Dispose();
    TarnwickEngine::Dispose();
}

// The pointers are taken by reference and nulled, so a second call destroys nothing twice.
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

bool TarnwickEngine::IsNEXALAuditSession(const _NexalSession *session) const
{
    // A null session never counts as the audit one, even when auditSession_ was cleared by Refuse.
    return session != nullptr && session == auditSession_;
}

} // namespace Tarnwick
