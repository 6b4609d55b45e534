// The engine's wait for a log server that accepted the connection, on the
// library's own event loop against a real listener on loopback: a log
// server that accepts and never answers is named once when the wait ends;
// one that answered, and one that never accepted, are not.
#include "app/engine/TarnwickEngine.h"
#include "app/library/NexalLibrary.h"
#include "app/support/syslog_capture.h"
#include "app/support/syslog_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/environment_snapshot.h"
#include "support/loopback_port.h"
#include "support/temp_dir.h"

namespace {

using Tarnwick::NexalLibrary;
using Tarnwick::TarnwickEngine;

// What the listener on the log server's port does with the connection.
enum class Peer {
    Silent,     // accepts it and sends nothing
    Answers,    // accepts it and sends a keep-alive datagram
    Unaccepted, // never accepts it: its queue is full
};

// One run of the engine's sessions against the listener, driven from the
// loop: once the connection is where the case needs it, the engine's wait
// starts, and the sessions end after twice the wait, so that the wait has
// ended first.
struct Drive {
    Peer peer;
    int listener;
    uint32_t waitMs;
    int accepted = -1;
    int turns = 0;

    // The connection is accepted and, for the answering peer, the answer
    // has arrived.
    bool Ready(TarnwickEngine *engine)
    {
        if (peer == Peer::Unaccepted)
            return true;
        if (accepted < 0 && (accepted = accept(listener, nullptr, nullptr)) >= 0 && peer == Peer::Answers) {
            // A keep-alive: 12 bytes of header, length 12, version 1.1, type 15.
            const unsigned char keepAlive[12] = {0, 0, 0, 12, 1, 1, 0, 15, 0, 0, 0, 0};
            EXPECT_EQ(send(accepted, keepAlive, sizeof keepAlive, MSG_NOSIGNAL), 12);
        }
        bool connected = false;
        NexalLibrary::Heard heard = NexalLibrary::Heard::Nothing;
        return accepted >= 0 &&
               NexalLibrary::Current().ConnectionHeard(engine->GetNEXALSession(), connected, heard) &&
               connected && (heard != NexalLibrary::Heard::Nothing || peer == Peer::Silent);
    }

    static void Start(void *argument)
    {
        auto *drive = static_cast<Drive *>(argument);
        TarnwickEngine *engine = TarnwickEngine::Instance();
        NexalLibrary &library = NexalLibrary::Current();
        // Not ready within 2000 turns: the wait starts all the same, and
        // the case's expectations fail.
        if (!drive->Ready(engine) && ++drive->turns < 2000) {
            library.Schedule(engine->GetNEXALEnvironment(), 5, Start, drive);
            return;
        }
        engine->WatchLogServer(drive->waitMs);
        library.Schedule(engine->GetNEXALEnvironment(), 2 * drive->waitMs, End, drive);
    }

    static void End(void *)
    {
        TarnwickEngine *engine = TarnwickEngine::Instance();
        NexalLibrary::Current().EndSession(engine->GetNEXALSession());
        NexalLibrary::Current().EndSession(engine->GetNEXALAuditSession());
    }
};

class QuietLogServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The linked library, whatever another test installed, with its
        // files in a directory of the test's own.
        NexalLibrary::Install(nullptr);
        setenv("NEXALDIR", dir.path().c_str(), 1);
        CapturedSyslogMessages().clear();
    }
    void TearDown() override { TarnwickEngine::Shutdown(); }

    // Starts the engine against the listener's port, runs the loop with
    // the drive until the sessions are gone, and gives what the engine
    // wrote on standard error.
    std::string RunAgainst(Peer peer, uint32_t waitMs)
    {
        uint16_t port = 0;
        const int listener = bind_loopback_socket(SOCK_STREAM, &port);
        EXPECT_GE(listener, 0);
        // A queue of one connection, which a connection of the test's own
        // fills for the peer that never accepts.
        EXPECT_EQ(listen(listener, 0), 0);
        fcntl(listener, F_SETFL, O_NONBLOCK);
        int filler = -1;
        if (peer == Peer::Unaccepted) {
            filler = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            EXPECT_EQ(connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        }
        const std::string config =
            dir.write("t.conf", "nexal_ip = 127.0.0.1\nnexal_port = " + std::to_string(port) +
                                    "\nsyslog_port = " + std::to_string(FreeUdpPort()) + "\n");
        std::vector<std::string> arguments{"tarnwick2syslog", "-s", config};
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        TarnwickEngine *engine = TarnwickEngine::Instance();
        NexalLibrary &library = NexalLibrary::Current();
        engine->Initialize(static_cast<int>(arguments.size()), argv.data());
        library.ResumeSession(engine->GetNEXALSession());
        library.ResumeSession(engine->GetNEXALAuditSession());
        Drive drive{peer, listener, waitMs};
        library.Schedule(engine->GetNEXALEnvironment(), 0, Drive::Start, &drive);
        testing::internal::CaptureStderr();
        library.MainLoop(engine->GetNEXALEnvironment());
        const std::string err = testing::internal::GetCapturedStderr();
        _NexalEnv *environment = engine->GetNEXALEnvironment();
        _NexalEntity *client = engine->GetNEXALClient();
        _NexalEntity *server = engine->GetNEXALServer();
        engine->CleanUpEnvironment(environment, client, server);
        for (const int fd : {drive.accepted, filler, listener}) {
            if (fd >= 0)
                close(fd);
        }
        port_ = port;
        return err;
    }

    // The library's start sets variables that the programs of later tests
    // would inherit; NEXALDIR is set above.
    EnvironmentSnapshot environment;
    TempDir dir;
    uint16_t port_ = 0;
};

TEST_F(QuietLogServerTest, ASilentLogServerIsNamedOnce)
{
    const std::string err = RunAgainst(Peer::Silent, 100);
    const std::string port = std::to_string(port_);
    const std::string line = "Connection to log server 127.0.0.1 port " + port +
                             ": the log server accepted the connection but has sent nothing in 100 ms; still "
                             "waiting. Check that " +
                             port +
                             " is the log server's LEA port: nexal_port is its clear port, nexal_auth_port "
                             "(or -p) its authenticated one.";
    EXPECT_EQ(err, line + "\n");
    EXPECT_EQ(CapturedSyslogTexts(), std::vector<std::string>{line});
}

TEST_F(QuietLogServerTest, ALogServerThatAnsweredOrNeverAcceptedIsNotNamed)
{
    for (const Peer peer : {Peer::Answers, Peer::Unaccepted}) {
        SCOPED_TRACE(peer == Peer::Answers ? "answers" : "never accepts");
        CapturedSyslogMessages().clear();
        EXPECT_EQ(RunAgainst(peer, 100), "");
        EXPECT_EQ(CapturedSyslogTexts(), std::vector<std::string>{});
        TarnwickEngine::Shutdown();
    }
}

} // namespace
