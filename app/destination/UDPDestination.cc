#include "app/destination/UDPDestination.h"

#include "app/config/ConfigManager.h"
#include "app/config/ConfigRefusal.h"
#include "app/engine/Logger.h"
#include "app/errors/LeaExceptionDestinationError.h"
#include "app/library/NexalLibrary.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tarnwick {

// gethostbyname reports through h_errno and mostly leaves errno alone; the
// failure must still carry an error number that does not read "Success".
static int ResolveErrno(int systemErrno, int resolverError)
{
    if (systemErrno != 0)
        return systemErrno;
    return resolverError == TRY_AGAIN ? EAGAIN : ENXIO;
}

// Why the host gave no IPv4 address to send to. The resolver's own answer
// says whether the name is unknown or the look-up could not be made (no
// name server yet, say); an IPv6 address, or a name that has no IPv4 one,
// cannot serve, since the datagrams go out over IPv4. A name with only IPv6
// addresses is told as such whatever the resolver answered for IPv4: the
// hosts file, unlike a name server, calls it unknown.
static std::string UnresolvedWhy(const std::string &host, bool otherFamily, int resolverError,
                                 bool hasIPv6Address)
{
    const char *ipv4Only = ": the syslog server is given as an IPv4 address or a name that has one";
    in6_addr ipv6 = {};
    if (inet_pton(AF_INET6, host.c_str(), &ipv6) == 1)
        return std::string("an IPv6 address") + ipv4Only;
    if (otherFamily || hasIPv6Address)
        return std::string("no IPv4 address") + ipv4Only;
    if (resolverError == NO_DATA)
        return hstrerror(resolverError) + std::string(ipv4Only);
    return hstrerror(resolverError);
}

UDPDestination::~UDPDestination()
{
    Close();
}

void UDPDestination::Open(const std::string &host, unsigned int port)
{
    host_ = host;
    port_ = port;
    const uint16_t wirePort = static_cast<uint16_t>(port);
    if (wirePort == 0) {
        Logger::Instance()->Error("Config warning: syslog port is 0, records cannot be delivered to port 0.");
        Logger::Instance()->Syslog(
            "Config warning: syslog port is 0, records cannot be delivered to port 0.");
    }

    const IPv4LookUp lookUp = LookUpIPv4(host);
    if (!lookUp.found) {
        const int code = ResolveErrno(lookUp.systemErrno, lookUp.resolverError);
        // Only a name the resolver could look up and did not find: after a
        // failed look-up the IPv6 answer says nothing of IPv4.
        const bool hasIPv6Address =
            !lookUp.otherFamily &&
            (lookUp.resolverError == HOST_NOT_FOUND || lookUp.resolverError == NO_DATA) &&
            NameHasIPv6Address(host);
        const std::string why =
            UnresolvedWhy(host, lookUp.otherFamily, lookUp.resolverError, hasIPv6Address) +
            AddressMistake(host, "syslog_port (or -t)");
        // In the system log too, where the closing line after it shows only
        // the error number of that moment.
        const std::string line =
            "Config error: Unable to resolve syslog server address '" + Shown(host) + "': " + why + ".";
        WriteConfigLine(line);
        throw LeaExceptionDestinationError(code);
    }

    serverAddress_ = {};
    serverAddress_.sin_family = AF_INET;
    serverAddress_.sin_addr = lookUp.address;
    serverAddress_.sin_port = htons(wirePort);
    // A socket that cannot be made now fails the first send, which then
    // takes the retry path.
    Reconnect();
}

void UDPDestination::Close()
{
    if (socket_ < 0)
        return;
    close(socket_);
    socket_ = -1;
}

bool UDPDestination::Reconnect()
{
    Close();
    socket_ = OpenSocket();
    socketErrno_ = socket_ < 0 ? errno : 0;
    return socket_ >= 0;
}

int UDPDestination::OpenSocket()
{
    return socket(AF_INET, SOCK_DGRAM, 0);
}

UDPDestination::IPv4LookUp UDPDestination::LookUpIPv4(const std::string &host)
{
    IPv4LookUp lookUp;
    errno = 0;
    const hostent *entry = gethostbyname(host.c_str());
    if (entry == nullptr) {
        lookUp.resolverError = h_errno;
        lookUp.systemErrno = errno;
    } else if (entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) {
        lookUp.otherFamily = true;
        lookUp.systemErrno = errno;
    } else {
        lookUp.found = true;
        std::memcpy(&lookUp.address, entry->h_addr_list[0], sizeof(lookUp.address));
    }
    return lookUp;
}

bool UDPDestination::NameHasIPv6Address(const std::string &host)
{
    addrinfo hints = {};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    freeaddrinfo(found);
    return true;
}

ssize_t UDPDestination::SendLine(const char *line, size_t length)
{
    return sendto(socket_, line, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr *>(&serverAddress_), sizeof(serverAddress_));
}

void UDPDestination::Pause(unsigned int seconds)
{
    // The stop signals are blocked outside the event loop's wait; this wait
    // lets them in, and their call ends it (StopRetrying).
    NexalLibrary::Current().PauseUnlessSignalled(seconds);
}

std::string UDPDestination::FailureCause(int sendErrno) const
{
    const std::string target = "syslog host " + host_ + " port " + std::to_string(port_);
    // Without a socket the send fails for want of one, whatever it says.
    if (socket_ < 0)
        return "no socket to send to " + target + ": " + std::strerror(socketErrno_);
    return "the send to " + target + " failed: " + std::strerror(sendErrno);
}

void UDPDestination::GiveUpAtStop(int lastErrno)
{
    ++givenUpAtStop_;
    throw LeaExceptionDestinationError(lastErrno);
}

void UDPDestination::SendRecord(std::unique_ptr<Record> record)
{
    // A line that had to be cut is sent as it stands.
    size_t length = 0;
    record->ToString(sizeof(line_) - 1, line_, &length);

    Logger *log = Logger::Instance();
    if (SendLine(line_, length) >= 0) {
        // The line is formatted for the log only when it is wanted.
        if (log->IsVerboseLogOn())
            log->Verbose("Writing: %s", line_);
        return;
    }
    int lastErrno = errno;
    bool failed = true;
    // The retry settings are read only once a send has failed.
    const ConfigManager *config = ConfigManager::Instance();
    int32_t retriesLeft = config->GetNumberOfConnectRetries();
    const int32_t pause = config->GetConnectRetryPauseLength();
    bool first = true;
    while (failed) {
        // After a stop no record waits for the syslog server.
        if (stopping_)
            GiveUpAtStop(lastErrno);
        // The first failure of a record says where the send went and why
        // the system refused it, in the system log too, which is all that
        // is left to read under -d; the later ones repeat only the wait.
        const std::string retry = "UDPDestination: Error connecting to syslog host waiting " +
                                  std::to_string(pause) + " seconds..." +
                                  (first ? " (" + FailureCause(lastErrno) + ")" : "");
        log->Error("%s", retry.c_str());
        if (first)
            log->Syslog("%s", retry.c_str());
        first = false;
        Pause(static_cast<unsigned int>(pause));
        if (stopping_)
            GiveUpAtStop(lastErrno);
        if (!Reconnect()) {
            lastErrno = errno;
            log->Syslog(
                "[WARNING] Error connecting to syslog server host waiting %d seconds. Retries left: %i",
                pause, retriesLeft);
            Close();
        } else {
            failed = SendLine(line_, length) < 0;
            if (failed)
                lastErrno = errno;
        }
        if (failed && --retriesLeft <= 0) {
            log->Error(
                "UDPDestination: Connect retries exceeded... Giving up trying to write to syslog server.");
            log->Syslog("[ERROR] Connect retries exceeded. Giving up.");
            throw LeaExceptionDestinationError(lastErrno);
        }
    }
    log->Verbose("Writing: %s", line_);
}

} // namespace Tarnwick
