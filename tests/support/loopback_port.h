// Loopback ports for tests and benchmarks: a socket bound to a port of
// 127.0.0.1 that the system picked, and a port that nothing uses at the
// moment (another process may take it before the caller binds it: where
// that matters, keep the bound socket instead).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A socket of the type (SOCK_STREAM or SOCK_DGRAM) bound to 127.0.0.1 and a
// free port, written to *port; -1 when none could be made.
inline int bind_loopback_socket(int type, uint16_t *port)
{
    int fd = socket(AF_INET, type, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(sa.sin_port);
    return fd;
}

// A port of 127.0.0.1 free for the socket type at this moment; 0 when none.
inline uint16_t free_loopback_port(int type = SOCK_STREAM)
{
    uint16_t port = 0;
    int fd = bind_loopback_socket(type, &port);
    if (fd >= 0)
        close(fd);
    return port;
}
