// A fake LEA log server on 127.0.0.1 for the tests: the server side of the
// session layer and of LEA on raw sockets, with its own encoder, serving a
// table (support/fake_log_table.h) from a thread of its own.
//
// What it says, per connection:
//   create session (1)      -> session accepted (5)
//   LEA session request     -> LEA OK with the log's descriptor (d file id,
//                              s name), then each dictionary of the log in
//                              table order; then, unless the request asked
//                              for a suspended session, the records
//   LEA suspend / resume    -> LEA suspend answer / resume answer; records
//                              stop / go on
//   records                 -> from the requested position: 0 the first
//                              record, 1 the mark-end (after the last when
//                              none), 2 the record number given; a record's
//                              position is its index in the stream; a log
//                              switch sends LEA SWITCHED with the new
//                              descriptor before its record; a body above
//                              65536 bytes goes in fragments
//   after the last record   -> LEA EOF with the current descriptor; then,
//                              for "end", LEA END (or LEA DROP) and end
//                              session (3)
//   a "drop" record         -> half of it, then the connection closes
//   LEA filter              -> LEA filter answer: rulebase id, action, 0
//   end session (3)         -> the session goes
//   ping requests (11, 13)  -> their replies (12, 14); keep-alives: nothing
// When the last session of a connection is gone the server says the
// connection is idle (10) and waits for the client to close it.
// A session request for a log the table lacks is answered with end
// session (3). File types that name the file by id pick the log with that
// file id; those without a selector pick the first log.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_log_table.h"

namespace fakelea {

// A LEA session request as the server read it.
struct Request {
    uint32_t session_id = 0;
    int32_t mode = 0;
    int32_t file_type = 0;
    std::string name;    // for file types that name the file
    int32_t file_id = 0; // for file types that give an id
    int32_t position = 0;
    int32_t record = 0;   // for position 2
    int32_t suspend = -1; // -1 when the request ended before it
};

// A datagram the server received: its type and session id.
struct Received {
    uint16_t type = 0;
    uint32_t session_id = 0;
};

class FakeLogServer {
public:
    // Listens on 127.0.0.1:port (0: a free port) and serves the table.
    explicit FakeLogServer(Table table, uint16_t port = 0);
    ~FakeLogServer();
    FakeLogServer(const FakeLogServer &) = delete;
    FakeLogServer &operator=(const FakeLogServer &) = delete;

    uint16_t port() const { return port_; }
    // What the clients sent so far.
    std::vector<Request> requests() const;
    std::vector<Received> received() const;
    // Connections accepted, and those closed since.
    int accepted() const;
    int closed() const;
    // Stops serving and closes every connection.
    void stop();

private:
    struct Conn;
    struct Session;

    void run();
    bool busy() const;
    void accept_one();
    bool read_from(Conn &conn);
    void handle(Conn &conn, uint16_t type, uint32_t session_id, const std::string &body);
    void session_request(Conn &conn, Session &session, const std::string &body);
    void stream(Conn &conn, Session &session);
    void finish(Conn &conn, Session &session);
    void forget(Conn &conn, uint32_t session_id);
    bool flush(Conn &conn);
    void send(Conn &conn, uint16_t type, uint32_t session_id, const std::string &body = "");
    void drop(Conn &conn);
    void close_conn(Conn &conn);

    Table table_;
    // Per log, the wire form of each record's fields.
    std::vector<std::vector<std::string>> fields_wire_;
    uint16_t port_ = 0;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::vector<Conn *> conns_;
    mutable std::mutex mutex_; // guards the four records below
    std::vector<Request> requests_;
    std::vector<Received> received_;
    int accepted_ = 0;
    int closed_ = 0;
    std::thread thread_;
};

} // namespace fakelea
