// The demo log server as a program: the library's client reads both logs
// from it as the daemon does, every value type the daemon prints arrives
// with its text, and the program ends both sessions and exits when the
// sample is done; its authenticated port takes the method by the daemon's
// auth_type name or by number; its own directory is made under TMPDIR.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/container/hash.h"
#include "base/util/timeutil.h"
#include "crypto/rand/internal/rand_test_seam.h"
#include "lea/client/lea_client.h"
#include "lea/client/lea_dict.h"
#include "lea/lea_test_support.h"
#include "runtime/loop/events.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/session/nexal_session.h"
#include "support/loop_turn.h"
#include "support/loopback_port.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

class LogServerProgramTest : public LeaTest {
protected:
    void SetUp() override
    {
        LeaTest::SetUp();
        dodebugprt = 0;
        current_ = this;
        setenv("NEXALDIR", dir.path().c_str(), 1);
        hvprng__forget_state_file();
        saved_fulldate_ = log_fulldate;
        env = nexal_init(0);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override
    {
        nexal_destroy_entity(client);
        nexal_destroy_entity(server);
        for (int i = 0; i < 3; ++i)
            turn();
        nexal_env_destroy(env);
        if (program)
            pclose(program);
        signal(SIGPIPE, SIG_DFL);
        unsetenv("NEXALDIR");
        hvprng__forget_state_file();
        log_fulldate = saved_fulldate_;
        current_ = nullptr;
        LeaTest::TearDown();
    }

    // Starts the program; false when it does not tell its port.
    bool start()
    {
        std::string command = std::string(LEA_LOG_SERVER_BINARY) + " --port 0 --timeout 30";
        program = popen(command.c_str(), "r");
        char line[256];
        unsigned port = 0;
        if (!program || !fgets(line, sizeof line, program) ||
            sscanf(line, "lea_log_server: listening on 127.0.0.1 port %u", &port) != 1)
            return false;
        client = nexal_init_entity(env, LEA_CLIENT, NEXAL_SESSION_END_HANDLER, on_end, LEA_RECORD_HANDLER,
                                   on_record, LEA_EOF_HANDLER, on_eof, 0);
        server =
            nexal_init_entity(env, LEA_SERVER, NEXAL_ENTITY_NAME, "lea_server", NEXAL_SERVER_IP,
                              htonl(INADDR_LOOPBACK), NEXAL_SERVER_PORT, static_cast<int>(htons(port)), 0);
        return client && server;
    }
    // The rest of what the program printed, and its exit status.
    std::string finish(int *status)
    {
        std::string out = read_stream(program);
        *status = pclose(program);
        program = nullptr;
        return out;
    }

    void turn() { turn_loop_briefly(env->t_env); }
    bool run_until(const std::function<bool()> &cond, int ms = 30000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            turn();
        }
        return true;
    }

    TempDir dir;
    _NexalEnv *env = nullptr;
    FILE *program = nullptr;
    _NexalEntity *client = nullptr;
    _NexalEntity *server = nullptr;
    std::map<_NexalSession *, std::string> logs;
    // Per log: each record's fields as name=text, and the value types seen.
    std::map<std::string, std::vector<std::map<std::string, std::string>>> records;
    std::map<std::string, std::set<int>> types;
    std::vector<std::string> events;

private:
    static int on_record(_NexalSession *session, lea_record_type *record, int32_t *)
    {
        const std::string &log = current_->logs[session];
        std::map<std::string, std::string> fields;
        for (int i = 0; i < record->count; ++i) {
            const char *name = lea_attr_name(session, record->fields[i].attr_id);
            const char *text = lea_resolve_field(session, record->fields[i]);
            fields[name ? name : "(no name)"] = text ? text : "(no text)";
            current_->types[log].insert(record->fields[i].value_type);
        }
        current_->records[log].push_back(fields);
        return 0;
    }
    static int on_eof(_NexalSession *session)
    {
        current_->events.push_back("eof " + current_->logs[session]);
        return 0;
    }
    static int on_end(_NexalSession *session)
    {
        current_->events.push_back("end " + current_->logs[session]);
        return 0;
    }

    static inline LogServerProgramTest *current_ = nullptr;
    int saved_fulldate_ = 0;
};

TEST_F(LogServerProgramTest, ServesBothLogsAsTheDaemonReadsThem)
{
    ASSERT_TRUE(start());
    _NexalSession *log = lea_new_suspended_session(client, server, 1, 0, "fw.log", LEA_AT_END);
    _NexalSession *audit = lea_new_suspended_session(client, server, 1, 0, "fw.adtlog", LEA_AT_END);
    ASSERT_NE(log, nullptr);
    ASSERT_NE(audit, nullptr);
    logs[log] = "fw.log";
    logs[audit] = "fw.adtlog";
    lea_session_resume(log);
    lea_session_resume(audit);
    ASSERT_TRUE(run_until([this] { return events.size() == 4; }));
    // The server waits for the client to close the connection it left idle.
    ASSERT_TRUE(run_until([this] { return hash_nelements(client->comms) == 0; }));
    // The ended connection's socket closes on the next turns.
    for (int i = 0; i < 3; ++i)
        turn();
    int status = -1;
    std::string out = finish(&status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("lea_log_server: served 6 records in 2 sessions (fw.adtlog 3, fw.log 3)"),
              std::string::npos)
        << out;

    ASSERT_EQ(records["fw.log"].size(), 3u);
    ASSERT_EQ(records["fw.adtlog"].size(), 3u);
    std::set<int> printed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24, 25};
    EXPECT_EQ(types["fw.log"], printed);
    EXPECT_EQ(types["fw.adtlog"], printed);
    for (const auto &[name, list] : records)
        for (const auto &fields : list)
            for (const auto &[field, text] : fields)
                EXPECT_TRUE(field != "(no name)" && text != "(no text)") << name << " " << field;

    std::map<std::string, std::string> &first = records["fw.log"][0];
    EXPECT_EQ(first["action"], "accept");
    EXPECT_EQ(first["orig"], "gw-main");
    EXPECT_EQ(first["i/f_dir"], "inbound");
    EXPECT_EQ(first["i/f_name"], "eth0");
    EXPECT_EQ(first["proto"], "tcp");
    EXPECT_EQ(first["service"], "https");
    EXPECT_EQ(first["s_port"], "34567");
    EXPECT_EQ(first["tcp_flags"], "syn,ack");
    EXPECT_EQ(first["elapsed"], "25:01:01");
    EXPECT_EQ(first["xlate_id"], "beef");
    EXPECT_EQ(first["tos"], "priority");
    EXPECT_EQ(first["alert"], "alert");
    EXPECT_EQ(first["matched_on"], "service");
    EXPECT_EQ(first["session_uuid"], "<4b1d2c3e,0a0b0c0d,11121314,deadbeef>");
    EXPECT_EQ(first["src6"], "2001:db8::10");
    EXPECT_EQ(first["product"], "Example Gateway 7");
    EXPECT_EQ(records["fw.adtlog"][0]["action"], "Log In");
    EXPECT_EQ(records["fw.adtlog"][0]["client_port"], "smartconsole");
    EXPECT_EQ(records["fw.adtlog"][0]["permissions"], "read,write");
}

// The first line of the program the shell command runs (standard output
// and error alike), and its exit status: once the line says it listens,
// `meanwhile` runs and the program is stopped; it ends on its own when it
// refuses its options.
std::pair<std::string, int> FirstLineThenStop(const std::string &command,
                                              const std::function<void()> &meanwhile = nullptr)
{
    // The shell tells its pid and becomes the program.
    FILE *program = popen(("echo $$; exec " + command + " 2>&1").c_str(), "r");
    if (!program)
        return {"", -1};
    char text[4096] = "";
    const pid_t pid = fgets(text, sizeof text, program) ? static_cast<pid_t>(atoi(text)) : 0;
    const std::string line = fgets(text, sizeof text, program) ? text : "";
    if (pid > 0 && line.find("listening on") != std::string::npos) {
        if (meanwhile)
            meanwhile();
        kill(pid, SIGTERM);
    }
    read_stream(program);
    const int ended = pclose(program);
    return {line, WIFEXITED(ended) ? WEXITSTATUS(ended) : -1};
}

// The program's first line with an authenticated port and the options,
// and its exit status once stopped. A port another process took in the
// meantime is given up for a fresh one.
std::pair<std::string, int> FirstLineOnAnAuthPort(const std::vector<std::string> &options, uint16_t *authPort)
{
    std::pair<std::string, int> outcome = {"", -1};
    for (int attempt = 0;
         attempt < 5 && (attempt == 0 || outcome.first.find("cannot listen") != std::string::npos);
         ++attempt) {
        *authPort = free_loopback_port();
        std::string command = std::string(LEA_LOG_SERVER_BINARY) + " --port 0 --timeout 30 --auth-port " +
                              std::to_string(*authPort);
        for (const std::string &option : options)
            command += " " + option;
        outcome = FirstLineThenStop(command);
    }
    return outcome;
}

// The daemon's auth_type names and the numbers it gives them (so that the
// same word in the daemon's configuration and on this command line names
// the same method: "ssl_clear_nexal" is 17, not the 4 of the library's
// entity key), any number from 1 to 999, and nothing else. The listening
// line shows the type taken, and the daemon's name for it.
TEST(LogServerAuthType, TakesTheDaemonsNamesAndNumbers)
{
    // The shared-secret methods need their put-key file to start.
    const TempDir dir;
    dir.write("sslauthkeys.C", "");
    const struct {
        const char *value; // null: no --auth-type
        const char *taken; // the listening line's end, or null for a refusal
    } cases[] = {
        {"sslca", "8 (sslca)"},
        {"asym_sslca", "9 (asym_sslca)"},
        {"ssl_clear_nexal", "17 (ssl_clear_nexal)"},
        {"17", "17 (ssl_clear_nexal)"},
        {"2", "2"},
        {nullptr, "5 (none)"},
        {"none", "5 (none)"},
        {"SSLCA", nullptr},
        {"ssl_clear", nullptr},
        {"auth_nexal", nullptr},
        {"0", nullptr},
        {"1000", nullptr},
        {"8x", nullptr},
    };
    for (const auto &c : cases) {
        std::vector<std::string> options = {"--dir", dir.path()};
        if (c.value)
            options.insert(options.end(), {"--auth-type", c.value});
        const std::string name = c.value ? c.value : "(none)";
        uint16_t authPort = 0;
        const auto [line, status] = FirstLineOnAnAuthPort(options, &authPort);
        if (c.taken) {
            const std::string end =
                " authenticated port " + std::to_string(authPort) + ", auth type " + c.taken + "\n";
            EXPECT_EQ(line.rfind("lea_log_server: listening on 127.0.0.1 port ", 0), 0u)
                << name << ": " << line;
            EXPECT_TRUE(line.size() > end.size() &&
                        line.compare(line.size() - end.size(), end.size(), end) == 0)
                << name << ": " << line;
            EXPECT_EQ(status, 1) << name; // stopped
        } else {
            EXPECT_EQ(line, "lea_log_server: --auth-type " + name +
                                ": neither a name the daemon's auth_type takes nor a number from 1 to 999\n");
            EXPECT_EQ(status, 2) << name;
        }
    }
}

// Without --dir the library's directory is a fresh one under TMPDIR, where
// every program a test starts keeps its files, and it goes when the
// program ends.
TEST(LogServerDirectory, AFreshOneIsMadeUnderTmpdirAndGoesAtTheEnd)
{
    const TempDir temp;
    // What TMPDIR holds while the program listens; a directory's name ends in "/".
    std::vector<std::string> whileListening;
    const auto [line, status] = FirstLineThenStop(
        "env TMPDIR=" + temp.path() + " " + LEA_LOG_SERVER_BINARY + " --port 0 --timeout 30", [&] {
            for (const auto &entry : std::filesystem::directory_iterator(temp.path()))
                whileListening.push_back(entry.path().filename().string() +
                                         (entry.is_directory() ? "/" : ""));
        });
    EXPECT_EQ(line.rfind("lea_log_server: listening on 127.0.0.1 port ", 0), 0u) << line;
    ASSERT_EQ(whileListening.size(), 1u) << "in " << temp.path() << " while the program listened";
    EXPECT_TRUE(std::regex_match(whileListening[0], std::regex("lea_log_server\\.\\w{6}/")))
        << whileListening[0];
    EXPECT_EQ(status, 1); // stopped
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << temp.path() << " after the program ended";
}

} // namespace
