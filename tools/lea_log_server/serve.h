// The demo log server's side of the conversation: a LEA server entity on
// 127.0.0.1 that answers each session request with the log's descriptor
// and dictionaries, serves the log's sample records in order, then sends
// the end of the file and ends the session. It prints what it serves (and,
// on the authenticated port, as which of its identities), and for each
// connection on the authenticated port whether its TLS session was resumed.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "sample.h"

struct _NexalEnv;
struct _NexalEntity;
struct _NexalSession;

namespace demo {

class Server {
public:
    // linger: how long a session stays open after the end of its log, so
    // that a client sees a quiet connection before the session ends.
    Server(const Sample &sample, std::chrono::seconds linger);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // What the server listens on: the clear port, and, when auth_port is not
    // 0, also the authenticated port, whose connections must speak the
    // authentication method of auth_type.
    struct Ports {
        uint16_t port = 0;
        uint16_t auth_port = 0;
        int auth_type = 5;
    };
    // Listens on 127.0.0.1 on those ports; false when it cannot.
    bool start(_NexalEnv *env, const Ports &ports);
    // Sessions that have ended, and those still open.
    int finished() const { return finished_; }
    int open() const { return open_; }
    // Connections still up: what was sent on them may still be on its way.
    int connections() const;
    // One line: the records served, in all and per log.
    std::string summary() const;

private:
    // What the server keeps of a session.
    struct Served {
        const SampleLog *log = nullptr;
        size_t next = 0; // the record to send next
        int eof_sent = 0;
        bool at_eof = false;
        std::chrono::steady_clock::time_point eof_time; // when the end of the log was sent
    };

    static int on_request(_NexalSession *session, int mode, int file_type, const char *name, int file_id,
                          int position, int record);
    static int on_send(_NexalSession *session);
    static int on_end(_NexalSession *session);
    void send_dictionaries(_NexalSession *session, const SampleLog &log);
    // At the first session of a connection on the authenticated port, one
    // line: the client's address and port, and whether the connection's
    // TLS session was resumed or made by a full handshake.
    void say_connection(_NexalSession *session);

    const Sample &sample_;
    std::chrono::seconds linger_;
    _NexalEntity *entity_ = nullptr;
    std::map<_NexalSession *, Served> served_;
    std::map<std::string, int> records_served_; // per log name
    std::set<uint32_t> connections_said_;       // ids of the connections say_connection named
    int finished_ = 0;
    int open_ = 0;

    // The handlers are plain functions: they find the one server here.
    static Server *current_;
};

} // namespace demo
