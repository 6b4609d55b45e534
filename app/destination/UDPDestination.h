#pragma once

#include "app/destination/Destination.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>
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
    void StopRetrying() override { stopping_ = true; }
    uint32_t GetRecordsGivenUpAtStop() const override { return givenUpAtStop_; }
    // Replaces the socket with a new one; true when it could be made.
    bool Reconnect();

protected:
    // What the IPv4 look-up of the host gave: its first address, or why
    // there is none.
    struct IPv4LookUp {
        bool found = false;
        in_addr address = {};
        // The name resolved, but not to an IPv4 address.
        bool otherFamily = false;
        // The resolver's answer (h_errno) and errno, when nothing was found.
        int resolverError = 0;
        int systemErrno = 0;
    };

    // The name services and the system calls of the send path, replaceable
    // so that the answers of a resolver and the retry loop can be driven
    // without a name server, a network or a clock.
    virtual IPv4LookUp LookUpIPv4(const std::string &host);
    // Whether the name has an IPv6 address, asked once it gave no IPv4 one.
    virtual bool NameHasIPv6Address(const std::string &host);
    virtual int OpenSocket();
    virtual ssize_t SendLine(const char *line, size_t length);
    // Waits the pause between two tries; a stop signal that comes meanwhile
    // is acted on at once and ends the wait (see StopRetrying).
    virtual void Pause(unsigned int seconds);

    int socket_ = -1;
    sockaddr_in serverAddress_ = {};

private:
    // Why the send just made failed, for the first retry line of a record:
    // the syslog host and port and the system's reason.
    std::string FailureCause(int sendErrno) const;
    // Counts the record given up because of the stop and raises the give-up.
    [[noreturn]] void GiveUpAtStop(int lastErrno);

    std::string host_;
    uint32_t port_ = 0;
    char line_[4096] = {};
    // Why the last socket could not be made, 0 while there is one.
    int socketErrno_ = 0;
    bool stopping_ = false;
    uint32_t givenUpAtStop_ = 0;
};

} // namespace Tarnwick
