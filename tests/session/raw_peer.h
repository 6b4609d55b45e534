// A peer of the session layer on raw loopback sockets, with its own encoder
// of the datagram wire form: 12-byte header (big-endian total length,
// version bytes, big-endian type and session id), then the body. Its reads
// turn the library's event loop while they wait, so the library and the peer
// share the test's one thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/loop/events.h"
#include "support/loop_turn.h"
#include "support/loopback_port.h"

namespace rawpeer {

inline std::string be16(uint16_t v)
{
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string be32(uint32_t v)
{
    return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v));
}

inline uint32_t get_be32(const std::string &s, size_t at)
{
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

inline uint16_t get_be16(const std::string &s, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) << 8 |
                                 static_cast<unsigned char>(s[at + 1]));
}

// Body items: a string with its NUL, a byte block.
inline std::string str_item(const std::string &text)
{
    return be32(static_cast<uint32_t>(text.size() + 1)) + text + std::string(1, '\0');
}

inline std::string block_item(const std::string &bytes)
{
    return be32(static_cast<uint32_t>(bytes.size())) + bytes;
}

struct Dg {
    uint16_t type = 0;
    uint32_t session_id = 0;
    std::string body;
    uint8_t version[2] = {1, 1};
};

inline std::string encode(const Dg &dg)
{
    return be32(static_cast<uint32_t>(12 + dg.body.size())) +
           std::string(1, static_cast<char>(dg.version[0])) +
           std::string(1, static_cast<char>(dg.version[1])) + be16(dg.type) + be32(dg.session_id) + dg.body;
}

inline std::string encode(uint16_t type, uint32_t session_id, const std::string &body = "")
{
    Dg dg;
    dg.type = type;
    dg.session_id = session_id;
    dg.body = body;
    return encode(dg);
}

// A fragment as the library sends it: whole type, datagram id, index, count,
// total length and the piece as a block.
inline std::string fragment_body(uint16_t whole_type, uint32_t id, uint32_t index, uint32_t count,
                                 uint32_t total, const std::string &piece)
{
    return be16(whole_type) + be32(id) + be32(index) + be32(count) + be32(total) + block_item(piece);
}

// One turn of the library's loop, never waiting more than about 1 ms.
inline void turn(fwd_env *env)
{
    turn_loop_briefly(env);
}

using Clock = std::chrono::steady_clock;

// One connected socket of the peer.
class Conn {
public:
    Conn(fwd_env *env, int fd) : env_(env), fd_(fd) {}
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
    ~Conn() { close(); }

    int fd() const { return fd_; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes with a reset instead of an orderly end.
    void reset()
    {
        linger lg{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        close();
    }
    // Writes everything, turning the loop while the socket is full.
    bool send(const std::string &bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                off += static_cast<size_t>(n);
            else if (n < 0 && (errno == EAGAIN || errno == EINTR))
                turn(env_);
            else
                return false;
        }
        return true;
    }
    bool send(const Dg &dg) { return send(encode(dg)); }
    bool send(uint16_t type, uint32_t session_id, const std::string &body = "")
    {
        return send(encode(type, session_id, body));
    }
    // The next datagram, turning the loop until it is complete.
    bool read(Dg *dg, int ms = 3000)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (!take(dg)) {
            if (Clock::now() > deadline || !fill())
                return false;
        }
        return true;
    }
    // Nothing arrives for ms (the loop is turned meanwhile).
    bool quiet(int ms = 50)
    {
        size_t before = pending_.size();
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline && fill()) {
        }
        return pending_.size() == before;
    }
    // The library closed the connection (what it sent before is dropped).
    bool closed(int ms = 3000)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            if (!fill())
                return true;
        }
        return false;
    }

private:
    // Reads what the socket holds, or turns the loop once when it holds
    // nothing; false when the library closed the connection.
    bool fill()
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            turn(env_);
            return true;
        }
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            pending_.append(buf, static_cast<size_t>(n));
            return true;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
    bool take(Dg *dg)
    {
        if (pending_.size() < 12)
            return false;
        uint32_t total = get_be32(pending_, 0);
        if (pending_.size() < total)
            return false;
        dg->version[0] = static_cast<uint8_t>(pending_[4]);
        dg->version[1] = static_cast<uint8_t>(pending_[5]);
        dg->type = get_be16(pending_, 6);
        dg->session_id = get_be32(pending_, 8);
        dg->body = pending_.substr(12, total - 12);
        pending_.erase(0, total);
        return true;
    }

    fwd_env *env_;
    int fd_;
    std::string pending_;
};

// A listening socket of the peer on 127.0.0.1.
class Listener {
public:
    explicit Listener(fwd_env *env) : env_(env)
    {
        fd_ = bind_loopback_socket(SOCK_STREAM, &port_);
        ::listen(fd_, 10);
    }
    ~Listener() { ::close(fd_); }
    uint16_t port() const { return port_; }
    // The next connection, turning the loop until the library connects;
    // -1 when none came.
    int accept(int ms = 3000)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 0) > 0)
                return ::accept(fd_, nullptr, nullptr);
            turn(env_);
        }
        return -1;
    }

private:
    fwd_env *env_;
    int fd_;
    uint16_t port_ = 0;
};

// A blocking connect to a port of 127.0.0.1; the socket, or -1.
inline int connect_to(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port of 127.0.0.1 that nothing listens on at the moment.
inline uint16_t free_port()
{
    return free_loopback_port();
}

// A port of 127.0.0.1 held bound but not listening: connections to it are
// refused, and no other process can take the port while the test runs.
class RefusingPort {
public:
    RefusingPort() { fd_ = bind_loopback_socket(SOCK_STREAM, &port_); }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;
    ~RefusingPort() { ::close(fd_); }
    uint16_t port() const { return port_; }

private:
    int fd_;
    uint16_t port_ = 0;
};

} // namespace rawpeer
