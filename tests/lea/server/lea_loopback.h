// The library's own LEA server and client over loopback in one
// environment: a server entity listening on 127.0.0.1, a description of it
// for the client, and a client entity. The server side serves the same
// table of generated records on every log (field 0 the record's number,
// field 1 the text "r<number>") from the position a session asks for, and
// both sides note what their handlers see in one list of events.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "crypto/rand/internal/rand_test_seam.h"
#include "lea/client/lea_client.h"
#include "lea/lea_test_support.h"
#include "lea/record/nexal_record.h"
#include "lea/server/lea_server.h"
#include "runtime/loop/events.h"
#include "session/codec/dg.h"
#include "session/comm/nexal_comm.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/session/nexal_session.h"
#include "support/loop_turn.h"
#include "support/loopback_port.h"
#include "support/temp_dir.h"

// The handlers are registered as plain static functions, so they reach the running test through
// current_, which SetUp points at this fixture and TearDown clears; one fixture at a time can be
// served.
class LoopbackTest : public LeaTest {
protected:
    // What the server keeps of a session it serves.
    struct Served {
        // The log name acknowledged to the client; "fw.log" when the request named none.
        std::string name;
        int file_id = 0;
        int next = 0; // the record to send next
        // Its address goes to lea_acknowledge_eof on every call made once the table is spent, so
        // whatever it holds lasts across those calls for the session.
        int eof_sent = 0;
    };
    // A session request as the server's handler saw it.
    struct Request {
        int mode, file_type;
        std::string name; // "(null)" for none
        int file_id, position, record;
    };

    void SetUp() override
    {
        LeaTest::SetUp();
        dodebugprt = 0;
        current_ = this;
        // Set before nexal_init so the environment's library directory is the fixture's temporary
        // one; TearDown unsets it only after the environment is destroyed.
        setenv("NEXALDIR", dir.path().c_str(), 1);
        // Paired with the same call in TearDown, around the whole life of the environment under
        // this directory.
        hvprng__forget_state_file();
        env = nexal_init(0);
        ASSERT_NE(env, nullptr);
        // The server entity takes this port, like the address, in network byte order, passed as an
        // int.
        port = free_loopback_port();
        server =
            nexal_init_entity(env, LEA_SERVER, NEXAL_SERVER_IP, htonl(INADDR_LOOPBACK), NEXAL_SERVER_PORT,
                              static_cast<int>(htons(port)), LEA_SERVER_REQUEST_HANDLER, on_request,
                              LEA_SERVER_SEND_RECORD_HANDLER, on_send, LEA_SERVER_END_HANDLER, on_server_end,
                              LEA_SERVER_FILTER_HANDLER, on_filter_request, LEA_SERVER_LOGTRACK_HANDLER,
                              on_logtrack_request, LEA_SERVER_COLL_LOGFILES_HANDLER, on_collected_request, 0);
        ASSERT_NE(server, nullptr);
        // The server must be listening before any client session is opened against peer.
        ASSERT_EQ(nexal_start_server(server), 0);
        // peer is not a second server: it describes the one above to the client, with the same
        // address and port, under the name lea_server.
        peer = nexal_init_entity(env, LEA_SERVER, NEXAL_ENTITY_NAME, "lea_server", NEXAL_SERVER_IP,
                                 htonl(INADDR_LOOPBACK), NEXAL_SERVER_PORT, static_cast<int>(htons(port)), 0);
        client =
            nexal_init_entity(env, LEA_CLIENT, NEXAL_SESSION_END_HANDLER, on_client_end, LEA_RECORD_HANDLER,
                              on_record, LEA_EOF_HANDLER, on_eof, LEA_SUSPEND_HANDLER, on_suspended,
                              LEA_RESUME_HANDLER, on_resumed, LEA_FILTER_ACK_HANDLER, on_filter_answer,
                              LEA_LOGTRACK_HANDLER, on_file_list, LEA_COLL_LOGFILES_HANDLER, on_collected, 0);
        ASSERT_NE(peer, nullptr);
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override
    {
        nexal_destroy_entity(client);
        nexal_destroy_entity(peer);
        nexal_destroy_entity(server);
        // The ended connections are torn down on the next turns.
        for (int i = 0; i < 3; ++i)
            turn();
        // records_ outlives the environment because on_send reads it for as long as the server
        // entity and its sessions exist.
        nexal_env_destroy(env);
        for (nexalrecord *record : records_)
            nexalrecord_destroy(record);
        // Put back to the default for the tests that follow.
        signal(SIGPIPE, SIG_DFL);
        unsetenv("NEXALDIR");
        hvprng__forget_state_file();
        current_ = nullptr;
        LeaTest::TearDown();
    }

    // The records every log serves.
    void serve(int count)
    {
        // One value object is reused for every field; it is set afresh before each add and
        // destroyed once the table is built.
        nexal_value_ex *value = nexal_value_ex_create();
        // serve(3), for example, gives records 0, 1 and 2 with the texts r0, r1 and r2; field 0's
        // integer is what on_record reports as the record's number.
        for (int i = 0; i < count; ++i) {
            nexalrecord *record = nexalrecord_create();
            nexal_value_ex_set(value, 1, i, 0);
            nexalrecord_add_value(record, -1, 0, value);
            std::string text = "r" + std::to_string(i);
            nexal_value_ex_set(value, 17, reinterpret_cast<intptr_t>(text.c_str()), 0);
            nexalrecord_add_value(record, -1, 1, value);
            // records_ owns the records until TearDown, and its size is the table's total in
            // on_request and on_send.
            records_.push_back(record);
        }
        nexal_value_ex_destroy(value);
    }
    // Names a client session in the events.
    _NexalSession *named(const std::string &name, _NexalSession *session)
    {
        // A null session fails the test but is still returned, so the caller's own checks see it.
        EXPECT_NE(session, nullptr) << name;
        names_[session] = name;
        return session;
    }

    void turn() { turn_loop_briefly(env->t_env); }
    // Turns the loop until cond holds; returns false once the deadline (30 s by default) passes,
    // so callers can ASSERT on it instead of hanging.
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
    int count(const std::string &prefix) const
    {
        // count("record ") counts every record any session received; count("end a") every end of
        // session a.
        int n = 0;
        for (const std::string &e : events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }
    // The record numbers a client session received, in order.
    std::vector<int> received(const std::string &name) const
    {
        std::vector<int> numbers;
        // The trailing space keeps a session named a from matching the events of one named ab;
        // "record a 5" yields 5.
        std::string prefix = "record " + name + " ";
        for (const std::string &e : events)
            if (e.rfind(prefix, 0) == 0)
                numbers.push_back(std::stoi(e.substr(prefix.size())));
        return numbers;
    }
    // A half-open range: numbers(2, 5) is {2, 3, 4}, the shape received() returns for a session
    // that got records 2 to 4.
    static std::vector<int> numbers(int from, int to)
    {
        std::vector<int> all;
        for (int i = from; i < to; ++i)
            all.push_back(i);
        return all;
    }

    TempDir dir;
    _NexalEnv *env = nullptr;
    uint16_t port = 0;
    _NexalEntity *server = nullptr;
    _NexalEntity *peer = nullptr;
    _NexalEntity *client = nullptr;
    std::vector<std::string> events;
    std::vector<Request> requests;
    // Keyed by server session; std::map keeps each Served at a fixed address until it is erased,
    // which lets on_request hand that address out as the session's opaque.
    std::map<_NexalSession *, Served> served;
    // How the server application behaves.
    bool end_at_eof = true;
    // With released 3 and five records, records 0 to 2 go out and the pump then hears nothing now
    // until the test raises released.
    int released = INT_MAX; // records past this one wait
    // When false the session gets no opaque from on_request.
    bool set_opaque = true;
    // Returned by on_request only after the acknowledgement and the names are already sent.
    int request_result = 0;
    int filter_result = 0;
    // Runs in the server's log-tracking and collected-log-files handlers.
    std::function<int(_NexalSession *)> logtrack_request;
    std::function<int(_NexalSession *)> collected_request;
    // Runs in the client's record handler.
    std::function<void(_NexalSession *, lea_record_type *)> after_record;

    static inline LoopbackTest *current_ = nullptr;

private:
    // Returns 0 so that a handler can end with return note(...).
    static int note(const std::string &event)
    {
        current_->events.push_back(event);
        return 0;
    }
    static std::string who(_NexalSession *session)
    {
        auto it = current_->names_.find(session);
        return it == current_->names_.end() ? "other" : it->second;
    }

    // The server's handlers.
    static void send_names(_NexalSession *session)
    {
        // Sends a dictionary datagram naming the two attributes serve writes, number for 0 and
        // text for 1, so the client can resolve field names.
        char buffer[256];
        _NexalDatagram dg;
        dg_init(&dg, session, NEXAL_LEA_DICT, buffer, sizeof buffer);
        dg_printf(&dg, "dddd sd sd", 0, 9, 2, 1, "number", 0, "text", 1);
        nexal_send_datagram(session, &dg);
    }
    static int on_request(_NexalSession *session, int mode, int file_type, const char *name, int file_id,
                          int position, int record)
    {
        // Noted as the handler received it, before any defaulting, so tests can check what the
        // client sent.
        current_->requests.push_back({mode, file_type, name ? name : "(null)", file_id, position, record});
        Served &s = current_->served[session];
        s.name = name ? name : "fw.log";
        s.file_id = file_id;
        int total = static_cast<int>(current_->records_.size());
        // Start gives 0, end gives the table's total so only eof is left, and any other position
        // starts at the given record: with ten records LEA_AT_END sets next to 10.
        s.next = position == LEA_AT_START ? 0 : position == LEA_AT_END ? total : record;
        if (current_->set_opaque)
            *_nexal_get_session_opaque_ptr(session) = &s;
        char buffer[256];
        // The acknowledgement goes before the names, and both go before request_result is
        // returned, so a nonzero result still follows a sent acknowledgement.
        lea_acknowledge_ok(session, buffer, sizeof buffer, s.name.c_str(), s.file_id);
        send_names(session);
        return current_->request_result;
    }
    static int on_send(_NexalSession *session)
    {
        Served &s = current_->served[session];
        int total = static_cast<int>(current_->records_.size());
        // The hold is checked first: once next reaches released nothing is sent, though records
        // remain.
        if (s.next < total && s.next >= current_->released)
            return LEA_SERVER_NOTHING_NOW;
        if (s.next < total) {
            // The record's number goes with it; on a failed send the call answers -1 and next is
            // left as it was.
            if (learecord_send(current_->records_[static_cast<size_t>(s.next)], session, s.next) != 0)
                return -1;
            ++s.next;
            return LEA_SERVER_RECORD_SENT;
        }
        char buffer[256];
        // Reached on every call once the table is spent, whatever end_at_eof says.
        lea_acknowledge_eof(session, &s.eof_sent, buffer, sizeof buffer, s.name.c_str(), s.file_id);
        if (!current_->end_at_eof)
            return LEA_SERVER_NOTHING_NOW;
        lea_server_end_session(session);
        return -1;
    }
    static int on_server_end(_NexalSession *session)
    {
        // Erasing destroys the Served, so an opaque set to it in on_request no longer points at
        // live data.
        current_->served.erase(session);
        return note("server end");
    }
    static int on_filter_request(_NexalSession *, nexal_filter_rulebase *rulebase, int action, int id)
    {
        // The event holds action, id and whether a rulebase came with the request.
        note("filter request " + std::to_string(action) + " " + std::to_string(id) +
             (rulebase ? " rulebase" : ""));
        return current_->filter_result;
    }
    static int on_logtrack_request(_NexalSession *session)
    {
        note("logtrack request");
        // Without a test callback the request is answered with 0.
        return current_->logtrack_request ? current_->logtrack_request(session) : 0;
    }
    static int on_collected_request(_NexalSession *session)
    {
        note("collected request");
        return current_->collected_request ? current_->collected_request(session) : 0;
    }

    // The client's handlers.
    static int on_record(_NexalSession *session, lea_record_type *record, int32_t *)
    {
        // Field 0 is the number serve stored, so the event reads like record a 4.
        note("record " + who(session) + " " + std::to_string(record->fields[0].value.i32));
        if (current_->after_record)
            current_->after_record(session, record);
        return 0;
    }
    static int on_eof(_NexalSession *session)
    {
        lea_logdesc *desc = lea_get_logfile_desc(session);
        // Name and id come from the client's own log description, not from the server's Served.
        return note("eof " + who(session) + " " + desc->file_name + "#" + std::to_string(desc->file_id));
    }
    static int on_suspended(_NexalSession *session) { return note("suspended " + who(session)); }
    static int on_resumed(_NexalSession *session) { return note("resumed " + who(session)); }
    static int on_filter_answer(_NexalSession *session, int id, int action, int result)
    {
        return note("filter answer " + who(session) + " " + std::to_string(id) + " " +
                    std::to_string(action) + " " + std::to_string(result));
    }
    static int on_file_list(_NexalSession *session) { return note("file list " + who(session)); }
    static int on_collected(_NexalSession *session) { return note("collected " + who(session)); }
    static int on_client_end(_NexalSession *session)
    {
        // The end reason is noted as its number.
        return note("end " + who(session) + " " + std::to_string(nexal_session_end_reason(session)));
    }

    // Owned here and destroyed in TearDown, after the environment.
    std::vector<nexalrecord *> records_;
    // Filled by named() and read by who().
    std::map<_NexalSession *, std::string> names_;
};
