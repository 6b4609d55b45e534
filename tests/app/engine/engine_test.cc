/*
 * Tests the engine against a scripted fake of the NEXAL library, kept in the shared library
 * object, and then tests the Singleton and Logger helpers. Each test builds the engine with
 * InitializeEngine from configuration text and command-line options, then scripts the fake with
 * refusals, end reasons and what the log server sent. It drives the engine through its static Lea
 * handlers, Run, Stop, WatchLogServer and the fake's FireTimer. Results are read, in order, from
 * the fake's list of calls and from captured standard output, standard error and syslog messages.
 * Loops reset the fake and call TarnwickEngine::Shutdown at the end of each round, so the next
 * round starts from its own configuration.
 */
#include "app/config/ConfigManager.h"
#include "app/engine/Logger.h"
#include "app/engine/Singleton.h"
#include "app/engine/TarnwickEngine.h"
#include "app/errors/LeaExceptionNEXALError.h"
#include "app/support/app_test_support.h"
#include "app/support/man_page_lines.h"

#include "lea/client/lea_client.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

using Tarnwick::LeaExceptionNEXALError;
using Tarnwick::TarnwickEngine;

namespace {

class EngineTest : public AppTest {};

// Sets every setting the start hands on. Because nexal_auth_port is given, connection lines name
// port 18190, while a configuration with nexal_port alone names 18184. auth_type=sslca reaches the
// library as auth type 8.
const char sampleConfig[] = "nexal_ip=192.0.2.1\n"
                            "nexal_port=18184\n"
                            "nexal_auth_port=18190\n"
                            "syslog_port=1514\n"
                            "nexal_sic_name=CN=tarnwick,O=site\n"
                            "nexal_entity_sic_name=CN=server,O=site\n"
                            "nexal_sslca_file=/etc/tarnwick/cert.p12\n"
                            "auth_type=sslca\n"
                            "nexal_sslca_server_ca_sha1=00:11\n"
                            "nexal_shared_local_path=/tmp\n";

TEST_F(EngineTest, InitializeHandsTheConfigurationToTheLibrary)
{
    for (const bool fromStart : {false, true}) {
        // A fresh fake for each round, so the call list holds only this round's calls.
        library = FakeNexalLibrary();
        if (fromStart)
            InitializeEngine(sampleConfig, {"-A"});
        else
            InitializeEngine(sampleConfig);
        TarnwickEngine *engine = TarnwickEngine::Instance();

        // What the method needs is checked before the library is started.
        EXPECT_EQ(library.calls, (std::vector<std::string>{
                                     "check directory /tmp", "check sic CN=tarnwick,O=site",
                                     "check sic CN=server,O=site", "check ca sha1 00:11",
                                     "check certificate /etc/tarnwick/cert.p12", "check session cache 8",
                                     "init", "client", "server", "session fw.log", "session fw.adtlog"}));
        // The library's warnings have their way to syslog before anything
        // can warn.
        EXPECT_EQ(library.callsWithoutSink, 0);
        // The fake keeps the texts each check was given.
        EXPECT_EQ(library.sicName, "CN=tarnwick,O=site");
        EXPECT_EQ(library.certificateFile, "/etc/tarnwick/cert.p12");
        EXPECT_EQ(library.serverCaSha1, "00:11");
        EXPECT_EQ(library.sharedLocalPath, "/tmp");
        // The start takes the certificate file as its check gave it back.
        EXPECT_EQ(library.handedFile, "/etc/tarnwick/cert.p12");
        EXPECT_EQ(library.handedSicName, "CN=tarnwick,O=site");
        // One server entry, with ports and address in network byte order: htons(18184),
        // htons(18190) and inet_addr of the dotted address.
        ASSERT_EQ(library.servers.size(), 1u);
        EXPECT_EQ(library.servers[0].port, htons(18184));
        EXPECT_EQ(library.servers[0].authPort, htons(18190));
        EXPECT_EQ(library.servers[0].address, inet_addr("192.0.2.1"));
        EXPECT_EQ(library.servers[0].authType, 8);
        EXPECT_EQ(library.servers[0].entitySicName, "CN=server,O=site");
        // With -A both sessions are opened at position 0; without it they are opened at 1.
        const int32_t position = fromStart ? 0 : 1;
        EXPECT_EQ(library.sessions[0].position, position);
        EXPECT_EQ(library.sessions[1].position, position);

        EXPECT_EQ(engine->GetNEXALVersion(), 6000);
        EXPECT_EQ(engine->GetNEXALSession(), library.logSession);
        EXPECT_EQ(engine->GetNEXALAuditSession(), library.auditSession);
        // Only the audit session's pointer counts as the audit session; the log session and null
        // do not.
        EXPECT_TRUE(engine->IsNEXALAuditSession(library.auditSession));
        EXPECT_FALSE(engine->IsNEXALAuditSession(library.logSession));
        EXPECT_FALSE(engine->IsNEXALAuditSession(nullptr));
        // Ends this round's engine before the next round initializes another.
        TarnwickEngine::Shutdown();
    }
}

TEST_F(EngineTest, EmptyNamesArePassedAsEmptyTexts)
{
    // With only syslog_port set, every unset name reaches the library as an empty text rather than
    // being left out, and the unset authenticated port reaches it as 0.
    InitializeEngine("syslog_port=1514\n");
    EXPECT_EQ(library.sicName, "");
    EXPECT_EQ(library.certificateFile, "");
    EXPECT_EQ(library.handedFile, "");
    EXPECT_EQ(library.serverCaSha1, "");
    EXPECT_EQ(library.sharedLocalPath, "");
    EXPECT_EQ(library.servers[0].entitySicName, "");
    EXPECT_EQ(library.servers[0].authPort, 0);
}

TEST_F(EngineTest, LibraryRefusalsRaiseTheLibraryErrorAndReleaseWhatWasMade)
{
    // Each row names, through a pointer to member, the fake's flag to refuse, and gives the
    // library error the fake reports and what the exception carries. A reported 0 becomes code 1
    // with Unknown Error, while 12 stays 12 with Failed to malloc. released is the expected tail
    // of the call list, which is empty when the environment itself is refused.
    const struct {
        const char *name;
        bool FakeNexalLibrary::*refusal;
        int32_t errorCode;
        const char *message;
        int32_t reportedCode;
        const char *reportedText;
        std::vector<std::string> released;
    } cases[] = {
        {"environment",
         &FakeNexalLibrary::refuseEnvironment,
         0,
         "unable to create environment",
         1,
         "Unknown Error",
         {}},
        {"client",
         &FakeNexalLibrary::refuseClient,
         12,
         "failed to initialize NEXAL client.",
         12,
         "Failed to malloc",
         {"destroy server", "destroy environment"}},
        {"server",
         &FakeNexalLibrary::refuseServer,
         0,
         "failed to initialize NEXAL server 192.0.2.1 (nexal_errno = 0).",
         1,
         "Unknown Error",
         {"destroy client", "destroy environment"}},
        {"log session",
         &FakeNexalLibrary::refuseLogSession,
         12,
         "failed to start reading log file",
         12,
         "Failed to malloc",
         {"destroy client", "destroy server", "destroy environment"}},
        {"audit session",
         &FakeNexalLibrary::refuseAuditSession,
         0,
         "failed to start reading audit log file",
         1,
         "Unknown Error",
         {"destroy client", "destroy server", "destroy environment"}},
    };
    for (const auto &c : cases) {
        library = FakeNexalLibrary();
        // Sets the one refusal flag this row names on the fake.
        library.*c.refusal = true;
        library.errorCode = c.errorCode;
        testing::internal::CaptureStderr();
        try {
            InitializeEngine(sampleConfig);
            // Reached only if the start did not throw.
            ADD_FAILURE() << c.name << " refusal not raised";
        } catch (const LeaExceptionNEXALError &e) {
            EXPECT_EQ(e.GetErrorCode(), c.reportedCode) << c.name;
            EXPECT_EQ(e.GetErrorCodeText(), c.reportedText) << c.name;
        }
        // The line names the configuration that asked for what was refused.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Config error: " + dir.file("t.conf") + ": " + c.message + "\n")
            << c.name;
        // Nothing the program made is left behind when it ends.
        const std::vector<std::string> last(library.calls.end() - static_cast<long>(c.released.size()),
                                            library.calls.end());
        // Compares the last calls, as many as the row expects, so the destroys must come in that
        // order with nothing after them.
        EXPECT_EQ(last, c.released) << c.name;
        // After a refusal the engine holds no environment, client or server handle.
        EXPECT_EQ(TarnwickEngine::Instance()->GetNEXALEnvironment(), nullptr) << c.name;
        EXPECT_EQ(TarnwickEngine::Instance()->GetNEXALClient(), nullptr) << c.name;
        EXPECT_EQ(TarnwickEngine::Instance()->GetNEXALServer(), nullptr) << c.name;
        TarnwickEngine::Shutdown();
    }
}

TEST_F(EngineTest, RunResumesSchedulesKeepsAliveLoopsAndCleansUp)
{
    testing::internal::CaptureStdout();
    // stat_interval=60 becomes the first 60000 ms schedule. -v makes Run write its mainloop lines,
    // and the start's own output is captured and dropped first.
    InitializeEngine(sampleConfig + std::string("stat_interval=60\n"), {"-v"});
    testing::internal::GetCapturedStdout();
    // Cleared so the list holds only what Run calls: both resumes, the statistics schedule, a 5000
    // ms keepalive for each session, the quiet-server wait, the loop, then the releases.
    library.calls.clear();
    testing::internal::CaptureStdout();
    TarnwickEngine::Instance()->Run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Calling nexal_mainloop.\nFinished nexal_mainloop.\n");
    EXPECT_EQ(library.calls,
              (std::vector<std::string>{"resume log", "resume audit", "schedule 60000", "keepalive log 5000",
                                        "keepalive audit 5000", "schedule 60000", "mainloop",
                                        "destroy client", "destroy server", "destroy environment"}));
    // The statistics, then the wait for the log server.
    ASSERT_EQ(library.timers.size(), 2u);
    // The second timer is the quiet-log-server wait; its delay is 60000 ms, as the quiet-server
    // test checks.
    EXPECT_EQ(library.timers[1].delayMs, TarnwickEngine::QuietLogServerMs);
    // When Run returns, all three handles are cleared.
    EXPECT_EQ(TarnwickEngine::Instance()->GetNEXALEnvironment(), nullptr);
    EXPECT_EQ(TarnwickEngine::Instance()->GetNEXALClient(), nullptr);
    EXPECT_EQ(TarnwickEngine::Instance()->GetNEXALServer(), nullptr);
}

TEST_F(EngineTest, HandlersWriteTheirLinesKeepTheFlagsAndResumeAfterAFilterAnswer)
{
    using Engine = TarnwickEngine;
    testing::internal::CaptureStdout();
    InitializeEngine(sampleConfig, {"-v"});
    testing::internal::GetCapturedStdout();
    library.calls.clear();
    _NexalSession *log = library.logSession;
    _NexalSession *audit = library.auditSession;
    // A handler's line: its text, then the session pointer as %p shows it.
    auto at = [](const std::string &text, _NexalSession *session) {
        char pointer[32];
        std::snprintf(pointer, sizeof(pointer), "%p", static_cast<void *>(session));
        return text + " " + pointer + ".\n";
    };
    // A record with no fields and no field array.
    lea_record_type empty = {0, nullptr};

    testing::internal::CaptureStdout();
    // Only the first dictionary handler after a start writes the initialized line, here the log
    // session's; the audit session's handler that follows writes none.
    EXPECT_EQ(Engine::LeaStartHandler(log), 0);
    EXPECT_EQ(Engine::LeaDictionaryHandler(log, 0, 9, 20), 0);
    EXPECT_EQ(Engine::LeaDictionaryHandler(audit, 0, 9, 3), 0);
    EXPECT_EQ(Engine::LeaRecordHandler(audit, &empty, nullptr), 0);
    EXPECT_EQ(Engine::LeaRecordHandler(log, &empty, nullptr), 0);
    EXPECT_EQ(Engine::LeaEofHandler(log), 0);
    EXPECT_EQ(Engine::LeaSwitchHandler(audit), 0);
    // The expected lines show (3, 0, 0) written as a registration with NEXAL_SESSION_OK and (4, 1,
    // 2) as an unregistration with NEXAL_SESSION_ERR, each followed by an empty line.
    EXPECT_EQ(Engine::LeaFilterQueryAckHandler(log, 3, 0, 0), 0);
    EXPECT_EQ(Engine::LeaFilterQueryAckHandler(audit, 4, 1, 2), 0);
    EXPECT_EQ(Engine::LeaEndHandler(log), 0);
    // The end handler clears both flags, so the audit session's next dictionary handler writes the
    // initialized line again.
    EXPECT_FALSE(TarnwickEngine::Instance()->IsInitialized());
    EXPECT_FALSE(TarnwickEngine::Instance()->IsProcessing());
    EXPECT_EQ(Engine::LeaDictionaryHandler(audit, 1, 1, 2), 0);
    EXPECT_EQ(Engine::LeaRecordHandler(audit, &empty, nullptr), 0);
    const std::string out = testing::internal::GetCapturedStdout();

    // Records without fields: the host slot and the server address only.
    const std::string line = "Writing: <13> 192.0.2.1   192.0.2.1 product: ; src: ; s_port: ; dst: ; "
                             "service: ; proto: ; rule: ;\n";
    EXPECT_EQ(out,
              at("LeaStartHandler: start handler has been called for session", log) +
                  at("LeaDictionaryHandler: dictionary handler has been called for session", log) +
                  "tarnwick connection initialized.\n" +
                  at("LeaDictionaryHandler: dictionary handler has been called for session", audit) +
                  at("LeaRecordHandler: record handler has been called for session", audit) + line +
                  at("LeaRecordHandler: record handler has been called for session", log) + line +
                  at("The log file has ended for session", log) +
                  at("The log file has been switched for session", audit) +
                  "LeaFilterQueryAckHandler: filter id 3 request of registration has returned result of "
                  "NEXAL_SESSION_OK\n\n"
                  "LeaFilterQueryAckHandler: filter id 4 request of unregistration has returned result of "
                  "NEXAL_SESSION_ERR\n\n" +
                  at("LeaEndHandler: end handler has been called for session", log) +
                  at("LeaDictionaryHandler: dictionary handler has been called for session", audit) +
                  "tarnwick connection initialized.\n" +
                  at("LeaRecordHandler: record handler has been called for session", audit) + line);
    // Once after start, and once again after a session has ended.
    EXPECT_EQ(CapturedSyslogTexts(), (std::vector<std::string>{"tarnwick connection initialized.",
                                                               "tarnwick connection processing events.",
                                                               "tarnwick connection initialized.",
                                                               "tarnwick connection processing events."}));
    // Across all these handlers, the only library calls are one resume of each session.
    EXPECT_EQ(library.calls, (std::vector<std::string>{"resume log", "resume audit"}));
}

// The log server ends a session with the LEA end, which the library
// carries out as an end by the application; every end that is neither that
// nor the peer's is a failed or refused connection, reported once.
TEST_F(EngineTest, EndReasonsTellAFailedConnectionFromAnOrderlyEnd)
{
    using Library = Tarnwick::NexalLibrary;
    // sampleConfig sets the authenticated port, so its lines name 18190; the configuration with
    // nexal_port alone names the clear port 18184.
    const std::string server = "log server 192.0.2.1 port 18190: ";
    const std::string clearServer = "log server 192.0.2.1 port 18184: ";
    // Each row scripts the fake's end: the end reason, the SIC and library error numbers and what
    // the log server sent. failure is the expected text after "Connection to ". Fields with
    // defaults are set only by the rows that need them.
    const struct {
        int32_t reason;
        int32_t sicError;
        int32_t libraryError;
        std::string failure; // empty: an orderly end
        int32_t demuxFailure = 0;
        std::string step = "";   // the step that failed and why, beside the SIC error
        bool portOption = false; // -p 18190 names the authenticated port
        bool clearPort = false;  // nexal_port 18184 alone: the clear port
        FakeNexalLibrary::Heard heard = FakeNexalLibrary::Heard::Datagram;
    } cases[] = {
        {Library::EndByApplication, 0, 0, ""},
        {Library::PeerEnded, 0, 0, ""},
        {Library::PeerSendDrop, 0, 0, ""},
        {Library::PeerSendReset, 0, 0, ""},
        {Library::CommIsDead, 0, 1, server + "the connection failed (NEXAL error 1: Unknown Error)"},
        {Library::CommIsDead, 0, 0,
         server + "the connection was lost before the log server ended the session"},
        // A clear connection lost before a datagram of the log server
        // arrived went to a port that speaks another protocol; bytes that
        // made no datagram (the secure channel's word) do not count.
        {Library::CommIsDead, 0, 0,
         clearServer + "the connection was lost before the log server ended the session, with no datagram "
                       "heard from it: check that nexal_port is the log server's clear LEA port",
         0, "", false, true, FakeNexalLibrary::Heard::Nothing},
        {Library::CommIsDead, 0, 0,
         clearServer + "the connection was lost before the log server ended the session, with no datagram "
                       "heard from it: check that nexal_port is the log server's clear LEA port",
         0, "", false, true, FakeNexalLibrary::Heard::Bytes},
        {Library::CommIsDead, 0, 0,
         clearServer + "the connection was lost before the log server ended the session", 0, "", false, true,
         FakeNexalLibrary::Heard::Datagram},
        // Over the authenticated port the handshake was heard already.
        {Library::CommIsDead, 0, 0,
         server + "the connection was lost before the log server ended the session", 0, "", false, false,
         FakeNexalLibrary::Heard::Nothing},
        {Library::SicFailure, 111, 1,
         server + "the secure channel refused the connection (SIC error 111: SIC Error for lea: wrong DN)"},
        // The step that failed follows the number and its text.
        {Library::SicFailure, 147, 0,
         server + "the secure channel refused the connection (SIC error 147: SIC Error for lea: wrong DN; "
                  "sic_client_handler at "
                  "result: peer closed the connection)",
         0, "sic_client_handler at result: peer closed the connection"},
        // A port that does not answer the handshake: the daemon names the
        // setting that chose the port, the library knows only the port.
        {Library::SicFailure, 148, 0,
         server + "the secure channel refused the connection (SIC error 148: SIC Error for lea: wrong DN; "
                  "sic_client_handler at "
                  "version: no answer): check that nexal_auth_port is the log server's authenticated port",
         0, "sic_client_handler at version: no answer"},
        {Library::SicFailure, 148, 0,
         server + "the secure channel refused the connection (SIC error 148: SIC Error for lea: wrong DN; "
                  "sic_client_handler at version: no answer): check that -p is the log server's "
                  "authenticated port",
         0, "sic_client_handler at version: no answer", true},
        {Library::SessionTimeout, 0, 0, server + "the session timed out"},
        {Library::BadVersion, 0, 0, server + "the log server answered with another protocol version"},
        {5, 0, 0, server + "the session could not be set up (end reason 5)"},
        // A datagram the library could not read ends the session as the
        // log server's own end does; only the demultiplexer's failure
        // tells them apart.
        {Library::EndByApplication, 0, 0,
         server + "a datagram from the log server could not be read (demultiplexer result -1)", -1},
        {Library::EndByApplication, 0, 1,
         server + "a datagram from the log server could not be read (NEXAL error 1: Unknown Error)", -2},
    };
    for (const auto &c : cases) {
        library = FakeNexalLibrary();
        // -p 18190 makes the SIC advice name -p instead of nexal_auth_port.
        if (c.portOption)
            InitializeEngine(sampleConfig, {"-p", "18190"});
        else if (c.clearPort)
            InitializeEngine("nexal_ip=192.0.2.1\nnexal_port=18184\nsyslog_port=1514\n");
        else
            InitializeEngine(sampleConfig);
        library.endReason = c.reason;
        library.logServerHeard = c.heard;
        library.demuxFailure = c.demuxFailure;
        library.sicErrorCode = c.sicError;
        library.sicErrorText = "SIC Error for lea: wrong DN";
        library.sicErrorStep = c.step;
        library.errorCode = c.libraryError;
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        // Both sessions end, but a failure is expected once on standard error and once in syslog,
        // so the second end adds nothing.
        TarnwickEngine::LeaEndHandler(library.logSession);
        TarnwickEngine::LeaEndHandler(library.auditSession);
        const std::string line = "Connection to " + c.failure;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.failure.empty() ? "" : line + "\n") << c.reason;
        EXPECT_EQ(CapturedSyslogTexts(),
                  c.failure.empty() ? std::vector<std::string>{} : std::vector<std::string>{line})
            << c.reason;
        // GetFailure keeps the text without the "Connection to " prefix, and it stays empty for an
        // orderly end.
        EXPECT_EQ(TarnwickEngine::Instance()->GetFailure(), c.failure) << c.reason;
        if (!c.failure.empty()) {
            // A failure line must also be quoted in the tarnwick2syslog.8 manual page.
            EXPECT_TRUE(ManPageQuotes("tarnwick2syslog.8", line)) << c.reason;
        }
        TarnwickEngine::Shutdown();
    }
}

// A stop reads nothing more, hands on what was read, writes the statistics
// line and ends both sessions; once they have gone, the entities go too, so
// that the loop returns.
TEST_F(EngineTest, StopEndsTheSessionsThenReleasesTheEntities)
{
    testing::internal::CaptureStdout();
    InitializeEngine(sampleConfig, {"-v"});
    testing::internal::GetCapturedStdout();
    library.calls.clear();
    // An end by the application counts as orderly, so no failure is recorded when the sessions
    // end.
    library.endReason = Tarnwick::NexalLibrary::EndByApplication;
    TarnwickEngine *engine = TarnwickEngine::Instance();

    testing::internal::CaptureStdout();
    // A second stop neither replaces the signal kept from the first nor repeats the calls; the
    // list below expects each call once.
    engine->Stop(SIGTERM);
    engine->Stop(SIGINT);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine->GetStopSignal(), SIGTERM);
    // The stop writes the statistics line; nothing was sent, so it counts 0 messages.
    EXPECT_NE(out.find("Posted 0 messages in last "), std::string::npos) << out;
    const std::vector<std::string> stop = {"suspend log",   "suspend audit", "deliver log",
                                           "deliver audit", "end log",       "end audit"};
    EXPECT_EQ(library.calls, stop) << "once";

    testing::internal::CaptureStdout();
    TarnwickEngine::LeaEndHandler(library.logSession);
    // One session ending schedules nothing while the other is still open.
    EXPECT_TRUE(library.timers.empty()) << "the audit session is still open";
    TarnwickEngine::LeaEndHandler(library.auditSession);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(library.timers.size(), 1u);
    // Once both have ended, one zero-delay timer is scheduled for the release of the entities.
    EXPECT_EQ(library.timers[0].delayMs, 0u);
    // Firing it deschedules, schedules 0 again, and destroys the client and then the server, after
    // the stop's calls.
    library.FireTimer();
    std::vector<std::string> released = stop;
    released.insert(released.end(), {"deschedule", "schedule 0", "destroy client", "destroy server"});
    EXPECT_EQ(library.calls, released);
    EXPECT_EQ(engine->GetNEXALClient(), nullptr);
    EXPECT_EQ(engine->GetFailure(), "");
}

// A signal let in by the retries of a record's send stops reading at once,
// but the read that record came with is handed on only once the record
// handler has returned, from the loop: the library's dispatch of that read
// is still running below it.
TEST_F(EngineTest, AStopInARecordsSendHandsTheReadOnOnceTheRecordIsDone)
{
    // With this syslog address the record's send fails and the destination pauses, which the fake
    // records as pause 2.
    InitializeEngine("nexal_ip=192.0.2.1\nnexal_port=18184\nsyslog_ip=127.255.255.255\nsyslog_port=1514\n");
    TarnwickEngine *engine = TarnwickEngine::Instance();
    library.calls.clear();
    // The fake runs this during that pause, so a SIGTERM arrives in the middle of the retries.
    library.onPause = [engine] { engine->Stop(SIGTERM); };
    lea_record_type empty = {0, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(TarnwickEngine::LeaRecordHandler(library.logSession, &empty, nullptr), 0);
    testing::internal::GetCapturedStderr();
    // Inside the handler the stop only suspends both sessions and schedules a zero-delay timer;
    // nothing is delivered or ended yet.
    EXPECT_EQ(library.calls,
              (std::vector<std::string>{"pause 2", "suspend log", "suspend audit", "schedule 0"}));
    library.calls.clear();
    ASSERT_EQ(library.timers.size(), 1u);
    testing::internal::CaptureStdout();
    // Fired from the loop, the timer delivers both reads and ends both sessions.
    library.FireTimer();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(library.calls,
              (std::vector<std::string>{"deliver log", "deliver audit", "end log", "end audit"}));
}

// A log server that accepted the connection and has sent nothing when the
// wait ends is named, with what to check, once; one that sent anything, a
// connection not made yet or none at all leave nothing to say.
TEST_F(EngineTest, AQuietLogServerIsNamedOnceWhenTheWaitEnds)
{
    const std::string clearConfig = "nexal_ip=192.0.2.1\nnexal_port=18184\nsyslog_port=1514\n";
    // The advice line names the port the session used: 18184 for the clear configuration and 18190
    // for sampleConfig. It says 60 s, matching the 60000 ms wait.
    const auto line = [](int port) {
        return "Connection to log server 192.0.2.1 port " + std::to_string(port) +
               ": the log server accepted the connection but has sent nothing in 60 s; still waiting. "
               "Check that " +
               std::to_string(port) +
               " is the log server's LEA port: nexal_port is its clear port, nexal_auth_port (or -p) its "
               "authenticated one.";
    };
    constexpr FakeNexalLibrary::Heard Nothing = FakeNexalLibrary::Heard::Nothing;
    // hasConnection and up script whether a connection exists and whether it was accepted. heard
    // is what the log server sent, and asked is the single call the check makes to the fake.
    const struct {
        const char *name;
        std::string config;
        bool hasConnection, up;
        FakeNexalLibrary::Heard heard;
        bool logEnded;     // the log session ended before the wait did
        std::string asked; // the session asked about its connection
        std::string said;  // empty: nothing
    } cases[] = {
        {"accepted, silent, clear port", clearConfig, true, true, Nothing, false, "heard log", line(18184)},
        {"accepted, silent, authenticated port", sampleConfig, true, true, Nothing, false, "heard log",
         line(18190)},
        {"the audit session tells", clearConfig, true, true, Nothing, true, "heard audit", line(18184)},
        {"some bytes arrived", clearConfig, true, true, FakeNexalLibrary::Heard::Bytes, false, "heard log",
         ""},
        {"a datagram arrived", clearConfig, true, true, FakeNexalLibrary::Heard::Datagram, false, "heard log",
         ""},
        {"not accepted yet", clearConfig, true, false, Nothing, false, "heard log", ""},
        {"no connection", clearConfig, false, false, Nothing, false, "heard log", ""},
    };
    for (const auto &c : cases) {
        library = FakeNexalLibrary();
        InitializeEngine(c.config);
        library.hasConnection = c.hasConnection;
        library.connectionUp = c.up;
        library.logServerHeard = c.heard;
        // When the log session has ended first, the check asks the audit session instead and still
        // names the log server.
        if (c.logEnded)
            TarnwickEngine::LeaEndHandler(library.logSession);
        // Schedules exactly one timer of 60000 ms.
        TarnwickEngine::Instance()->WatchLogServer(TarnwickEngine::QuietLogServerMs);
        ASSERT_EQ(library.timers.size(), 1u) << c.name;
        EXPECT_EQ(library.timers[0].delayMs, 60000u) << c.name;
        library.calls.clear();
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        // Firing the wait runs the check once. It asks one session what it heard and writes the
        // line only for an accepted connection that heard nothing.
        library.FireTimer();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, c.said.empty() ? "" : c.said + "\n") << c.name;
        EXPECT_TRUE(DaemonPagesQuote(said)) << c.name;
        EXPECT_EQ(CapturedSyslogTexts(),
                  c.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.said})
            << c.name;
        EXPECT_EQ(library.calls, std::vector<std::string>{c.asked}) << c.name;
        // The wait is not scheduled again after it fires.
        EXPECT_TRUE(library.timers.empty()) << c.name << ": once";
        TarnwickEngine::Shutdown();
    }
}

// Sessions that end before the wait does take it back, so that the loop
// can return.
TEST_F(EngineTest, TheEndOfBothSessionsTakesTheWaitBack)
{
    // An empty configuration is enough, because only the timers matter here.
    InitializeEngine("");
    TarnwickEngine::Instance()->WatchLogServer(TarnwickEngine::QuietLogServerMs);
    TarnwickEngine::LeaEndHandler(library.logSession);
    EXPECT_EQ(library.timers.size(), 1u) << "the audit session is still open";
    // The second end replaces the pending 60000 ms wait, so the timer count stays 1 but its delay
    // drops to 0.
    TarnwickEngine::LeaEndHandler(library.auditSession);
    ASSERT_EQ(library.timers.size(), 1u);
    EXPECT_EQ(library.timers[0].delayMs, 0u) << "only the release of the entities is left";
}

// The library's warnings for the administrator reach syslog as they are,
// as long as the engine is there.
TEST_F(EngineTest, TheLibrarysWarningsReachSyslog)
{
    InitializeEngine("");
    // The start installs the fake's warning sink.
    ASSERT_NE(library.warningSink, nullptr);
    const char warning[] = "nexal_read_cert_file: warning: /x/100%.p12 is readable by group or others";
    // Text with a percent sign is passed on unchanged, not used as a format.
    library.warningSink(warning);
    ASSERT_EQ(CapturedSyslogMessages().size(), 1u);
    EXPECT_EQ(CapturedSyslogMessages()[0].message, warning);
    // Sent at priority 134, the same as the Logger's Syslog below.
    EXPECT_EQ(CapturedSyslogMessages()[0].priority, 134);
    TarnwickEngine::Shutdown();
    // Shutdown removes the sink.
    EXPECT_EQ(library.warningSink, nullptr);
}

TEST_F(EngineTest, NoExceptionLeavesAHandler)
{
    InitializeEngine(sampleConfig);
    // Makes the fake throw when the handler looks up field names; the expected line shows
    // std::bad_alloc.
    library.namesThrow = true;
    // One zeroed field, so the handler has a name to look up.
    lea_record_field field = {};
    lea_record_type record = {1, &field};
    testing::internal::CaptureStderr();
    // The handler catches the exception, returns -1 and writes one line with the session pointer
    // to standard error and to syslog.
    EXPECT_EQ(TarnwickEngine::LeaRecordHandler(library.logSession, &record, nullptr), -1);
    char expected[160];
    std::snprintf(expected, sizeof(expected),
                  "LeaRecordHandler: unexpected failure (std::bad_alloc), ending session %p.",
                  static_cast<void *>(library.logSession));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(expected) + "\n");
    EXPECT_EQ(CapturedSyslogTexts(), (std::vector<std::string>{expected}));
}

// Counts constructions and destructions; the counters are static, so they persist across repeated
// runs in one process.
struct Counted : Tarnwick::Singleton<Counted> {
    static inline int made = 0;
    static inline int destroyed = 0;
    Counted() { ++made; }
    ~Counted() { ++destroyed; }
};

TEST(SingletonTest, InstanceIsLazyAndDisposeDestroysOnce)
{
    // The counters outlive the test: start each run from zero.
    Counted::Dispose();
    // The Dispose above removes any instance an earlier run left, before the counters go back to
    // zero.
    Counted::made = 0;
    Counted::destroyed = 0;
    EXPECT_EQ(Counted::made, 0);
    Counted *first = Counted::Instance();
    // Instance is lazy and builds only once: a second call returns the same object.
    EXPECT_EQ(Counted::Instance(), first);
    EXPECT_EQ(Counted::made, 1);
    Counted::Dispose();
    // A second Dispose finds no instance and destroys nothing.
    Counted::Dispose();
    EXPECT_EQ(Counted::destroyed, 1);
    // After Dispose, Instance builds a new object.
    Counted::Instance();
    EXPECT_EQ(Counted::made, 2);
    Counted::Dispose();
}

TEST_F(EngineTest, LoggerCutsAt1023AndWritesSyslogTextAsIs)
{
    Tarnwick::Logger *log = Tarnwick::Logger::Instance();
    // 1100 characters: Info writes the first 1023 and a newline.
    const std::string longText(1100, 'a');
    testing::internal::CaptureStdout();
    log->Info("%s", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(1023, 'a') + "\n");

    // Syslog text keeps %s and %n as written and is sent at priority 134.
    log->Syslog("%s", "100% done %s %n");
    ASSERT_EQ(CapturedSyslogMessages().size(), 1u);
    EXPECT_EQ(CapturedSyslogMessages()[0].message, "100% done %s %n");
    EXPECT_EQ(CapturedSyslogMessages()[0].priority, 134);

    testing::internal::CaptureStdout();
    // Verbose writes nothing without -v, which is not given here, and Debug writes nothing either.
    log->Verbose("%s", "hidden without -v");
    log->Debug("%s", "never shown");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
