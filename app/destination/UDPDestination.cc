#include "app/destination/UDPDestination.h"

#include "app/config/ConfigManager.h"
#include "app/config/ConfigRefusal.h"
#include "app/engine/Logger.h"
#include "app/errors/LeaExceptionDestinationError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tarnwick {

// gethostbyname reports through h_errno and mostly leaves errno alone; the
// failure must still carry an error number that does not read "Success".
static int ResolveErrno(int systemErrno)
{
    if (systemErrno != 0)
        return systemErrno;
    return h_errno == TRY_AGAIN ? EAGAIN : ENXIO;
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

    errno = 0;
    const hostent *entry = gethostbyname(host.c_str());
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) {
        const int code = ResolveErrno(errno);
        // The resolver's own answer says whether the name is unknown or
        // the look-up could not be made (no name server yet, say).
        const std::string why = entry == nullptr ? hstrerror(h_errno) : "no IPv4 address";
        // In the system log too, where the closing line after it shows only
        // the error number of that moment.
        const std::string line =
            "Config error: Unable to resolve syslog server address '" + Shown(host) + "': " + why + ".";
        WriteConfigLine(line);
        throw LeaExceptionDestinationError(code);
    }

    serverAddress_ = {};
    serverAddress_.sin_family = AF_INET;
    std::memcpy(&serverAddress_.sin_addr, entry->h_addr_list[0], sizeof(serverAddress_.sin_addr));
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
    return socket_ >= 0;
}

int UDPDestination::OpenSocket()
{
    return socket(AF_INET, SOCK_DGRAM, 0);
}

ssize_t UDPDestination::SendLine(const char *line, size_t length)
{
    return sendto(socket_, line, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr *>(&serverAddress_), sizeof(serverAddress_));
}

void UDPDestination::Pause(unsigned int seconds)
{
    sleep(seconds);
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
    while (failed) {
        log->Error("UDPDestination: Error connecting to syslog host waiting %d seconds...", pause);
        Pause(static_cast<unsigned int>(pause));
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
