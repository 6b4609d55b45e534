// The handlers the library calls from inside its event loop. The flags
// initialized and processing are shared by both sessions, so the system log
// hears once that the connection is up and once that records flow, and
// again after a session has ended.
#include "app/destination/DestinationFactory.h"
#include "app/engine/Logger.h"
#include "app/engine/StatisticsManager.h"
#include "app/engine/TarnwickEngine.h"
#include "app/errors/LeaExceptionDestinationError.h"
#include "app/records/RecordFactory.h"

#include <exception>
#include <memory>
#include <utility>

namespace Tarnwick {

// An exception other than the destination's give-up must not travel through
// the library's loop, which is not prepared for it: it is reported, and the
// session it happened in is ended by the error result.
static int ReportUnexpected(const char *handler, _NexalSession *session)
{
    const char *what = "unknown exception";
    try {
        // Rethrows the exception being handled, so it is called only from a catch block; each
        // handler below calls it from its catch (...). A std::exception gives its what() text, and
        // anything else keeps "unknown exception".
        throw;
    } catch (const std::exception &e) {
        what = e.what();
    } catch (...) {
    }
    Logger *log = Logger::Instance();
    log->Error("%s: unexpected failure (%s), ending session %p.", handler, what,
               static_cast<void *>(session));
    log->Syslog("%s: unexpected failure (%s), ending session %p.", handler, what,
                static_cast<void *>(session));
    // Every handler returns 0 on success, so -1 is this file's one error result to the library.
    return -1;
}

int TarnwickEngine::LeaStartHandler(_NexalSession *session)
{
    try {
        Logger::Instance()->Verbose("LeaStartHandler: start handler has been called for session %p.",
                                    static_cast<void *>(session));
        return 0;
    } catch (...) {
        return ReportUnexpected("LeaStartHandler", session);
    }
}

int TarnwickEngine::LeaRecordHandler(_NexalSession *session, lea_record_type *record, int32_t *)
{
    try {
        // The record is built first and is owned here until SendRecord takes it. If building
        // throws, the outer catch ends the session and nothing is sent or counted.
        std::unique_ptr<Record> built(RecordFactory::Instance()->CreateRecord(session, record));
        Logger *log = Logger::Instance();
        if (log->IsVerboseLogOn())
            log->Verbose("LeaRecordHandler: record handler has been called for session %p.",
                         static_cast<void *>(session));
        TarnwickEngine *engine = Instance();
        // Set only here and cleared in LeaEndHandler, so "processing events" goes to syslog at the
        // first record after start or after a session end, not per record.
        if (!engine->IsProcessing()) {
            engine->SetProcessing(true);
            log->Syslog("tarnwick connection processing events.");
        }
        // The send's retries let the stop signals in (see Stop).
        struct SendUnderWay {
            // A guard rather than two plain assignments: its destructor clears sendingRecord_ on
            // every exit, including a throw from SendRecord. Otherwise a later Stop would keep
            // deferring FinishStop to the loop.
            TarnwickEngine *engine;
            explicit SendUnderWay(TarnwickEngine *sending) : engine(sending)
            {
                engine->sendingRecord_ = true;
            }
            ~SendUnderWay() { engine->sendingRecord_ = false; }
        } underWay(engine);
        try {
            // The unique_ptr is moved in, so after this call built is empty whether the send
            // succeeds or throws.
            DestinationFactory::Instance()->GetCurrentDestination()->SendRecord(std::move(built));
            // Reached only when SendRecord returned normally, so a given-up record is not counted
            // as an event.
            StatisticsManager::Instance()->IncrementEventCount();
        } catch (const LeaExceptionDestinationError &) {
            log->Error("Failed to deliver record to destination.");
        }
        return 0;
    } catch (...) {
        return ReportUnexpected("LeaRecordHandler", session);
    }
}

int TarnwickEngine::LeaDictionaryHandler(_NexalSession *session, int, int, int)
{
    try {
        Logger *log = Logger::Instance();
        log->Verbose("LeaDictionaryHandler: dictionary handler has been called for session %p.",
                     static_cast<void *>(session));
        TarnwickEngine *engine = Instance();
        // Set at the first dictionary callback from either session and reset at each session end,
        // so "connection initialized" reaches syslog once per connection.
        if (!engine->IsInitialized()) {
            engine->SetInitialized(true);
            log->Verbose("tarnwick connection initialized.");
            log->Syslog("tarnwick connection initialized.");
        }
        return 0;
    } catch (...) {
        return ReportUnexpected("LeaDictionaryHandler", session);
    }
}

int TarnwickEngine::LeaEofHandler(_NexalSession *session)
{
    try {
        Logger::Instance()->Verbose("The log file has ended for session %p.", static_cast<void *>(session));
        return 0;
    } catch (...) {
        return ReportUnexpected("LeaEofHandler", session);
    }
}

int TarnwickEngine::LeaSwitchHandler(_NexalSession *session)
{
    try {
        Logger::Instance()->Verbose("The log file has been switched for session %p.",
                                    static_cast<void *>(session));
        return 0;
    } catch (...) {
        return ReportUnexpected("LeaSwitchHandler", session);
    }
}

int TarnwickEngine::LeaFilterQueryAckHandler(_NexalSession *session, int rulebaseId, int action, int result)
{
    try {
        Logger::Instance()->Verbose(
            "LeaFilterQueryAckHandler: filter id %d request of %s has returned result of %s\n", rulebaseId,
            action == 0 ? "registration" : "unregistration",
            result == 0 ? "NEXAL_SESSION_OK" : "NEXAL_SESSION_ERR");
        // Runs whether the answer was OK or an error, so the session keeps reading either way.
        NexalLibrary::Current().ResumeSession(session);
        return 0;
    } catch (...) {
        return ReportUnexpected("LeaFilterQueryAckHandler", session);
    }
}

int TarnwickEngine::LeaEndHandler(_NexalSession *session)
{
    try {
        Logger::Instance()->Verbose("LeaEndHandler: end handler has been called for session %p.",
                                    static_cast<void *>(session));
        // Runs at each session end, so once per session when both end.
        StatisticsManager::Instance()->Shutdown();
        TarnwickEngine *engine = Instance();
        // Both flags are cleared before SessionEnded, so a session still open announces itself
        // again at its next dictionary or record.
        engine->SetProcessing(false);
        engine->SetInitialized(false);
        // Decides whether this end was a failure and, once neither session is open, schedules the
        // release of the entities.
        engine->SessionEnded(session);
        return 0;
    } catch (...) {
        return ReportUnexpected("LeaEndHandler", session);
    }
}

} // namespace Tarnwick
