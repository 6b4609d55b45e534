// The fake log server: one thread polls the listening socket and the
// connections, answers what the clients send, and streams records to the
// sessions that asked for them, a batch per session per turn.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <stdexcept>

#include "support/fake_log_server.h"
#include "support/fake_log_wire.h"

namespace fakelea {

namespace {

// LEA datagram types.
constexpr uint16_t LEA_INIT = 0x402, LEA_END = 0x406, LEA_DROP = 0x407, LEA_SUSP = 0x40a,
                   LEA_SUSP_ACK = 0x40b, LEA_RESUME = 0x40c, LEA_FILTER = 0x40f, LEA_OK = 0x503,
                   LEA_DICT = 0x504, LEA_RECORD = 0x505, LEA_EOF = 0x508, LEA_SWITCHED = 0x509,
                   LEA_RESUME_ACK = 0x50d, LEA_FILTER_ACK = 0x510;
// Session-layer datagram types.
constexpr uint16_t CREATE_SESSION = 1, END_SESSION = 3, RESET_SESSION = 4, SESSION_ACCEPTED = 5,
                   COMM_IDLE = 10, PING_ENTITY_REQUEST = 11, PING_ENTITY_REPLY = 12, PING_PEER_REQUEST = 13,
                   PING_PEER_REPLY = 14;

// Records sent to one session before the others get their turn.
constexpr int BATCH = 64;

// Writes a field's value in the form its type code selects. Types 1-5, 9, 12, 13, 15 and 16 use d;
// 6 and 7 a single byte; 8 a; 10 and 11 p; 14 and 18-23 s; 17 h. Type 24 writes the word 4 and
// then each uuid word, and 25 writes the ip6 bytes one by one. Any other type writes nothing, so
// that field is only its three header words.
void write_value(Writer &w, const Field &f)
{
    switch (f.type) {
    case 1 ... 5:
    case 9:
    case 12:
    case 13:
    case 15:
    case 16:
        w.d(static_cast<uint32_t>(f.number));
        break;
    case 6:
    case 7:
        w.c(static_cast<uint8_t>(f.number));
        break;
    case 8:
        w.a(static_cast<uint32_t>(f.number));
        break;
    case 10:
    case 11:
        w.p(static_cast<uint16_t>(f.number));
        break;
    case 14:
    case 18 ... 23:
        w.s(f.text);
        break;
    case 17:
        w.h(static_cast<uint16_t>(f.number));
        break;
    case 24:
        w.d(4);
        for (uint32_t word : f.uuid)
            w.d(word);
        break;
    case 25:
        for (uint8_t byte : f.ip6)
            w.c(byte);
        break;
    default:
        break;
    }
}

// Each field becomes three words (attribute, type, dictionary) followed by its value. The
// constructor builds these bytes once per record, and every session serving that log reuses them.
std::string fields_wire(const Record &record)
{
    Writer w;
    for (const Field &f : record.fields) {
        w.d(static_cast<uint32_t>(f.attr)).d(static_cast<uint32_t>(f.type)).d(static_cast<uint32_t>(f.dict));
        write_value(w, f);
    }
    return w.bytes;
}

// A header of id, type, entry count and hash, then each entry's text followed by a value in the
// form the dictionary's type selects. For types without a case, entries carry their text alone.
std::string dict_body(const Dict &dict)
{
    Writer w;
    w.d(static_cast<uint32_t>(dict.id)).d(static_cast<uint32_t>(dict.type));
    w.d(static_cast<uint32_t>(dict.entries.size())).d(static_cast<uint32_t>(dict.hash));
    for (const DictEntry &e : dict.entries) {
        w.s(e.text);
        switch (dict.type) {
        case 1 ... 5:
        case 9:
        case 15:
            w.d(static_cast<uint32_t>(e.value));
            break;
        case 6:
            w.c(static_cast<uint8_t>(e.value));
            break;
        case 8:
            w.a(static_cast<uint32_t>(e.value));
            break;
        case 10:
        case 11:
            w.p(static_cast<uint16_t>(e.value));
            break;
        default:
            break;
        }
    }
    return w.bytes;
}

// A file's id and name: the body of LEA_OK, LEA_SWITCHED and LEA_EOF.
std::string descriptor(int32_t file_id, const std::string &name)
{
    Writer w;
    w.d(static_cast<uint32_t>(file_id)).s(name);
    return w.bytes;
}

// How a file type names its file in a session request.
enum class Selector { none, name, id };

// The type is compared as unsigned so the codes with the high bit set fall in their ranges. For
// example, 0x80000103 selects by name, 0x80000113 by id, and a type such as 2 names no file.
Selector selector_of(int32_t file_type)
{
    auto t = static_cast<uint32_t>(file_type);
    if (t == 0 || t == 7 || t == 8 || t == 103 || t == 104 || (t >= 0x80000002 && t <= 0x80000004) ||
        (t >= 0x80000102 && t <= 0x80000105))
        return Selector::name;
    if (t == 1 || t == 4 || t == 100 || (t >= 0x80000112 && t <= 0x80000115))
        return Selector::id;
    return Selector::none;
}

// Reads mode, file type, then a name or id as the selector needs, then position, and a record
// number only when position is 2. A missing suspend word is not an error and reads as -1, but any
// other short word makes the request unreadable.
bool read_request(const std::string &body, Request *r)
{
    Reader in(body);
    if (!in.d(&r->mode) || !in.d(&r->file_type))
        return false;
    Selector selector = selector_of(r->file_type);
    if (selector == Selector::name && !in.s(&r->name))
        return false;
    if (selector == Selector::id && !in.d(&r->file_id))
        return false;
    if (!in.d(&r->position))
        return false;
    if (r->position == 2 && !in.d(&r->record))
        return false;
    if (!in.d(&r->suspend))
        r->suspend = -1;
    return true;
}

} // namespace

// One session's state on a connection. log stays null until an LEA_INIT matched a log, and wire
// then points at that log's prebuilt field bytes. next is the number of the next record to send,
// and file_name and file_id follow the switches already passed.
struct FakeLogServer::Session {
    uint32_t id = 0;
    const Log *log = nullptr;
    const std::vector<std::string> *wire = nullptr;
    bool suspended = false;
    bool eof_sent = false;
    int64_t next = 0;
    std::string file_name;
    int32_t file_id = 0;
};

// in holds bytes not yet parsed into whole datagrams, and out the datagrams queued for the end of
// the turn. Every datagram framed for this connection is given fragment_id. dead marks the
// connection for closing at the end of the turn.
struct FakeLogServer::Conn {
    int fd = -1;
    std::string in;
    std::string out;
    std::map<uint32_t, Session> sessions;
    uint32_t fragment_id = 0;
    bool dropped = false; // nothing more is sent; the server waits for the close
    bool dead = false;
};

FakeLogServer::FakeLogServer(Table table, uint16_t port) : table_(std::move(table))
{
    // fields_wire_ runs parallel to table_.logs, one entry per log and one string per record, so a
    // session can take the entry at its log's index.
    for (const Log &log : table_.logs) {
        fields_wire_.emplace_back();
        for (const Record &record : log.records)
            fields_wire_.back().push_back(fields_wire(record));
    }
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    socklen_t length = sizeof sa;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&sa), length) != 0 ||
        listen(listen_fd_, 10) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&sa), &length) != 0) {
        if (listen_fd_ >= 0)
            close(listen_fd_);
        // Thrown before the thread starts, so there is no thread to join.
        throw std::runtime_error("fake log server: cannot listen on port " + std::to_string(port));
    }
    // getsockname gives the port actually bound, which is what a port of 0 needs.
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { run(); });
}

FakeLogServer::~FakeLogServer()
{
    stop();
}

void FakeLogServer::stop()
{
    // exchange lets only the first call proceed, so the destructor after an explicit stop returns
    // at once.
    if (stopping_.exchange(true))
        return;
    // The thread is joined before connections are closed and freed, since while it runs it is the
    // one that uses conns_.
    thread_.join();
    for (Conn *conn : conns_) {
        close(conn->fd);
        delete conn;
    }
    conns_.clear();
    close(listen_fd_);
}

std::vector<Request> FakeLogServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<Received> FakeLogServer::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

int FakeLogServer::accepted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

int FakeLogServer::closed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

// True while any connection not dropped has a session with a log that is neither suspended nor
// done with its EOF. It walks conns_ without the mutex and is called from run on the server
// thread.
bool FakeLogServer::busy() const
{
    for (const Conn *conn : conns_)
        for (const auto &[id, session] : conn->sessions)
            if (!conn->dropped && session.log && !session.suspended && !session.eof_sent)
                return true;
    return false;
}

void FakeLogServer::run()
{
    while (!stopping_) {
        // The poll set is rebuilt each turn, and fds[i] for i above 0 pairs with conns_[i - 1].
        std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
        for (Conn *conn : conns_)
            fds.push_back({conn->fd, POLLIN, 0});
        // While records are waiting the loop only looks at the sockets;
        // otherwise it sleeps a little, to notice a stop.
        if (poll(fds.data(), fds.size(), busy() ? 0 : 20) < 0 && errno != EINTR)
            break;
        // A connection accepted here is appended to conns_ past the entries in fds, so the pairing
        // below still holds; the new one is first read next turn.
        if (fds[0].revents & POLLIN)
            accept_one();
        for (size_t i = 1; i < fds.size(); ++i)
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !read_from(*conns_[i - 1]))
                conns_[i - 1]->dead = true;
        // Session ids are copied first because stream can erase a session (through finish) or all
        // of them (through drop) mid-walk; each id is then looked up again.
        for (Conn *conn : conns_) {
            std::vector<uint32_t> ids;
            for (const auto &[id, session] : conn->sessions)
                ids.push_back(id);
            for (uint32_t id : ids) {
                auto it = conn->sessions.find(id);
                if (!conn->dead && !conn->dropped && it != conn->sessions.end())
                    stream(*conn, it->second);
            }
            // The turn's queued output goes out after streaming; a failed write marks the
            // connection dead.
            if (!conn->dead && !flush(*conn))
                conn->dead = true;
        }
        // Dead connections are closed, counted and freed only here, once no other loop over conns_
        // is running.
        for (auto it = conns_.begin(); it != conns_.end();) {
            if ((*it)->dead) {
                close_conn(**it);
                delete *it;
                it = conns_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void FakeLogServer::accept_one()
{
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0)
        return;
    auto *conn = new Conn;
    conn->fd = fd;
    conns_.push_back(conn);
    std::lock_guard<std::mutex> lock(mutex_);
    // The count is kept under the mutex so the test's thread can read it through accepted().
    ++accepted_;
}

void FakeLogServer::close_conn(Conn &conn)
{
    close(conn.fd);
    std::lock_guard<std::mutex> lock(mutex_);
    ++closed_;
}

// Reads what arrived and handles every whole datagram; false once the
// client has closed the connection.
bool FakeLogServer::read_from(Conn &conn)
{
    char buffer[65536];
    ssize_t n = recv(conn.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // Zero bytes means the client closed. EAGAIN or EINTR means there is nothing to read yet, and
    // the connection stays.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    if (n < 0)
        return true;
    conn.in.append(buffer, static_cast<size_t>(n));
    // A datagram's 12-byte header holds the total length including the header in bytes 0-3, the
    // type in bytes 6-7 and the session id in bytes 8-11; bytes 4-5 are not read.
    while (conn.in.size() >= 12) {
        auto byte = [&conn](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(conn.in[i])); };
        uint32_t total = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        // A total below 12 cannot hold its own header, so the connection is treated as closed.
        if (total < 12)
            return false;
        // A partial datagram waits in in for the rest.
        if (conn.in.size() < total)
            break;
        auto type = static_cast<uint16_t>(byte(6) << 8 | byte(7));
        uint32_t session_id = byte(8) << 24 | byte(9) << 16 | byte(10) << 8 | byte(11);
        std::string body = conn.in.substr(12, total - 12);
        conn.in.erase(0, total);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Every whole datagram is recorded, but after a drop none is answered.
            received_.push_back({type, session_id});
        }
        if (!conn.dropped)
            handle(conn, type, session_id, body);
    }
    return true;
}

// Writes what is queued, waiting while the client's side is full; false
// when the connection failed.
bool FakeLogServer::flush(Conn &conn)
{
    size_t at = 0;
    // Retries only on EINTR and stops at any other failure. out is emptied either way, and the
    // result tells whether all of it went.
    while (at < conn.out.size()) {
        ssize_t n = ::send(conn.fd, conn.out.data() + at, conn.out.size() - at, MSG_NOSIGNAL);
        if (n > 0)
            at += static_cast<size_t>(n);
        else if (errno != EINTR)
            break;
    }
    bool all = at == conn.out.size();
    conn.out.clear();
    return all;
}

void FakeLogServer::send(Conn &conn, uint16_t type, uint32_t session_id, const std::string &body)
{
    conn.out += frame(type, session_id, body, &conn.fragment_id);
}

void FakeLogServer::handle(Conn &conn, uint16_t type, uint32_t session_id, const std::string &body)
{
    // Session-layer types are handled first for any session id; only types from 0x400 to 0x5ff
    // need a session already known on this connection.
    auto it = conn.sessions.find(session_id);
    Session *session = it == conn.sessions.end() ? nullptr : &it->second;
    switch (type) {
    case CREATE_SESSION:
        // operator[] keeps an existing entry, so a repeated CREATE_SESSION for the same id leaves
        // its state as it was and is simply accepted again.
        conn.sessions[session_id].id = session_id;
        send(conn, SESSION_ACCEPTED, session_id);
        return;
    case END_SESSION:
    case RESET_SESSION:
        forget(conn, session_id);
        return;
    case PING_PEER_REQUEST: {
        Reader in(body);
        int32_t ping_id = 0;
        // The reply echoes the ping id followed by 0; a body too short for the id gets no reply.
        if (in.d(&ping_id))
            send(conn, PING_PEER_REPLY, session_id, Writer().d(static_cast<uint32_t>(ping_id)).d(0).bytes);
        return;
    }
    case PING_ENTITY_REQUEST:
        // Answered on session 0 with a fixed body, whatever session asked.
        send(conn, PING_ENTITY_REPLY, 0, Writer().d(5).d(1).c(1).c(1).d(1).s("version-1.0").bytes);
        return;
    default:
        break;
    }
    if (type < 0x400 || type > 0x5ff)
        return; // keep-alives and the rest need no answer
    if (!session) {
        send(conn, RESET_SESSION, session_id);
        return;
    }
    switch (type) {
    case LEA_INIT:
        session_request(conn, *session, body);
        return;
    case LEA_SUSP:
        session->suspended = true;
        send(conn, LEA_SUSP_ACK, session_id);
        return;
    case LEA_RESUME:
        session->suspended = false;
        send(conn, LEA_RESUME_ACK, session_id);
        return;
    case LEA_FILTER: {
        Reader in(body);
        int32_t operation = 0, rulebase_id = 0;
        // Words missing from the body stay 0. The reply puts the rulebase id first, then the
        // operation, then 0.
        in.d(&operation);
        in.d(&rulebase_id);
        send(conn, LEA_FILTER_ACK, session_id,
             Writer().d(static_cast<uint32_t>(rulebase_id)).d(static_cast<uint32_t>(operation)).d(0).bytes);
        return;
    }
    case LEA_END:
        // The client ends the session: it goes, and the client hears so.
        send(conn, END_SESSION, session_id);
        forget(conn, session_id);
        return;
    default:
        return;
    }
}

void FakeLogServer::session_request(Conn &conn, Session &session, const std::string &body)
{
    Request r;
    r.session_id = session.id;
    // The request is recorded even when it could not be read, so tests see malformed requests too.
    bool read = read_request(body, &r);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(r);
    }
    const Log *log = nullptr;
    size_t index = 0;
    // The first log in the table that matches is taken. A file type with no selector matches the
    // first log, and an unreadable request matches none.
    for (; read && index < table_.logs.size(); ++index) {
        const Log &candidate = table_.logs[index];
        Selector selector = selector_of(r.file_type);
        if (selector == Selector::none || (selector == Selector::name && candidate.name == r.name) ||
            (selector == Selector::id && candidate.file_id == r.file_id)) {
            log = &candidate;
            break;
        }
    }
    if (!log) {
        // The id is copied because forget destroys the Session that session refers to.
        uint32_t id = session.id;
        send(conn, END_SESSION, id);
        forget(conn, id);
        return;
    }
    session.log = log;
    session.wire = &fields_wire_[index];
    // Only a suspend word of 1 starts the session suspended; an absent word (-1) or any other
    // value lets it stream.
    session.suspended = r.suspend == 1;
    session.file_name = log->name;
    session.file_id = log->file_id;
    int64_t length = log->stream_length();
    // Position 1 starts at end_index when it is set and otherwise at the stream's length, and
    // position 2 at the requested record. Any other position leaves next as it is, 0 for a new
    // session.
    if (r.position == 1)
        session.next = log->end_index >= 0 ? log->end_index : length;
    else if (r.position == 2)
        session.next = r.record;
    // Clamped into [0, length]: record 500 of a 100-record stream becomes 100, so the session's
    // first turn sends only its EOF.
    session.next = std::min(std::max<int64_t>(session.next, 0), length);
    // Switches before the first record served are not announced, but the
    // file they switched to is the one the session reads.
    for (const Switch &sw : log->switches)
        if (sw.at < session.next) {
            session.file_name = sw.name;
            session.file_id = sw.file_id;
        }
    // LEA_OK and every dictionary are queued before any record, since records are only queued by
    // stream later in the turn.
    send(conn, LEA_OK, session.id, descriptor(session.file_id, session.file_name));
    for (const Dict &dict : log->dicts)
        send(conn, LEA_DICT, session.id, dict_body(dict));
}

// Sends the next batch of records, then the end of the file.
void FakeLogServer::stream(Conn &conn, Session &session)
{
    if (!session.log || session.suspended || session.eof_sent)
        return;
    const Log &log = *session.log;
    const auto &wire = *session.wire;
    int64_t length = log.stream_length();
    for (int sent = 0; sent < BATCH; ++sent) {
        // A switch at next is announced before the record at that index, and a switch at length
        // before the EOF. Several switches at one index are each sent.
        for (const Switch &sw : log.switches)
            if (sw.at == session.next) {
                session.file_name = sw.name;
                session.file_id = sw.file_id;
                send(conn, LEA_SWITCHED, session.id, descriptor(sw.file_id, sw.name));
            }
        if (session.next == length) {
            finish(conn, session);
            return;
        }
        // The stream may be longer than the record list, so records repeat by index: with 3
        // records, record number 7 sends record 1's fields, still numbered 7.
        size_t index = static_cast<size_t>(session.next % static_cast<int64_t>(wire.size()));
        Writer w;
        w.d(static_cast<uint32_t>(log.records[index].fields.size())).d(static_cast<uint32_t>(session.next));
        w.raw(wire[index]);
        // At drop_at only the first half of the framed record is queued and the connection is
        // dropped; next does not advance.
        if (session.next == log.drop_at) {
            std::string bytes = frame(LEA_RECORD, session.id, w.bytes, &conn.fragment_id);
            conn.out += bytes.substr(0, bytes.size() / 2);
            drop(conn);
            return;
        }
        send(conn, LEA_RECORD, session.id, w.bytes);
        ++session.next;
    }
}

void FakeLogServer::finish(Conn &conn, Session &session)
{
    session.eof_sent = true;
    send(conn, LEA_EOF, session.id, descriptor(session.file_id, session.file_name));
    // With Close::stay the session remains, but eof_sent keeps stream from sending anything more.
    if (session.log->close == Close::stay)
        return;
    // The id is copied because forget destroys the session.
    uint32_t id = session.id;
    send(conn, session.log->close == Close::end ? LEA_END : LEA_DROP, id);
    send(conn, END_SESSION, id);
    forget(conn, id);
}

// A session goes; the last one leaves the connection idle.
void FakeLogServer::forget(Conn &conn, uint32_t session_id)
{
    // erase returns how many entries went, so forgetting an unknown id, or a session that is not
    // the last, sends no COMM_IDLE.
    if (conn.sessions.erase(session_id) && conn.sessions.empty())
        send(conn, COMM_IDLE, 0);
}

// Everything queued goes out, then the server stops sending; the client
// sees the connection end in the middle of a datagram.
void FakeLogServer::drop(Conn &conn)
{
    // This sends the half record along with everything queued before it. Clearing the sessions
    // leaves busy with nothing to stream, and dropped stops all further answers.
    flush(conn);
    conn.sessions.clear();
    conn.dropped = true;
    // A shutdown rather than a close: unread bytes in the receive buffer
    // would turn a close into a reset, which can discard what the client
    // has not read yet.
    shutdown(conn.fd, SHUT_WR);
}

} // namespace fakelea
