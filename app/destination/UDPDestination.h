#pragma once

#include "app/destination/Destination.h"

#include <cstdint>
#include <netinet/in.h>
#include <sys/types.h>

namespace Tarnwick {

// Sends each record as one UDP datagram to the syslog server, from an
// unbound, unconnected socket. A failed send is retried after a pause with a
// fresh socket, as many times as configured, before the record is given up.
class UDPDestination : public Destination {
public:
    UDPDestination() = default;
    ~UDPDestination() override;

    UDPDestination(const UDPDestination &) = delete;
    UDPDestination &operator=(const UDPDestination &) = delete;

    // Resolves host (first IPv4 address) and opens the socket. Raises
    // LeaExceptionDestinationError when the host does not resolve.
    void Open(const std::string &host, unsigned int port) override;
    void Close() override;
    void SendRecord(std::unique_ptr<Record> record) override;
    // Replaces the socket with a new one; true when it could be made.
    bool Reconnect();

protected:
    // The system calls of the send path, replaceable so the retry loop can be
    // driven without a network or a clock.
    virtual int OpenSocket();
    virtual ssize_t SendLine(const char *line, size_t length);
    virtual void Pause(unsigned int seconds);

    int socket_ = -1;
    sockaddr_in serverAddress_ = {};

private:
    std::string host_;
    uint32_t port_ = 0;
    char line_[4096] = {};
};

} // namespace Tarnwick
