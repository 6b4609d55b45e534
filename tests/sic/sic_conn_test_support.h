// Connections for the secure channel's handler tests: a loop fixture, a
// loopback TCP pair, the wire forms the tests write by hand and their hex.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "runtime/conn/fwasync_fixture.h"
#include "support/hex_bytes.h"

// A 4-byte big-endian integer.
inline std::string be32(uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return std::string(b, 4);
}

// The bytes as hexadecimal text, for messages and comparisons.
inline std::string hex(const std::string &bytes)
{
    return hex(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

// The version word of the current protocol, and the LEA service's number,
// as a peer sends them.
inline const std::string kVersion = be32(0x59000000);
inline const std::string kLea = be32(69);

// A text as the secure channel sends it: length with the NUL, text, NUL.
inline std::string wire_text(const std::string &text)
{
    return be32(uint32_t(text.size() + 1)) + text + std::string(1, '\0');
}

inline void write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t k = write(fd, bytes.data() + done, bytes.size() - done);
        if (k <= 0)
            return;
        done += size_t(k);
    }
}

// A listening socket on 127.0.0.1 with its port (network order).
inline int listen_loopback(uint16_t *port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sin);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sin), len) < 0 || listen(fd, 16) < 0) {
        close(fd);
        return -1;
    }
    getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
    *port = sin.sin_port;
    return fd;
}

// A connected loopback TCP pair: sv[0] non-blocking for the connection,
// sv[1] blocking for the test.
inline bool tcp_pair(int sv[2])
{
    uint16_t port;
    int lfd = listen_loopback(&port);
    if (lfd < 0)
        return false;
    int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = port;
    bool ok = connect(c, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) == 0;
    int a = ok ? accept(lfd, nullptr, nullptr) : -1;
    close(lfd);
    if (a < 0) {
        close(c);
        return false;
    }
    fcntl(c, F_SETFL, O_NONBLOCK);
    sv[0] = c;
    sv[1] = a;
    return true;
}

// A loop fixture that also collects the bytes a connection sends to the
// test's end while the loop runs.
class SicLoopTest : public FwasyncTest {
protected:
    // Runs the loop until n bytes arrived on fd (or its deadline); them.
    std::string collect(int fd, size_t n)
    {
        std::string got;
        run_until([&] {
            got += read_all_nonblock(fd);
            return got.size() >= n;
        });
        return got;
    }
};
