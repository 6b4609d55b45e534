#include "app/config/ConfigManager.h"
#include "app/destination/DestinationFactory.h"
#include "app/destination/UDPDestination.h"
#include "app/errors/LeaExceptionDestinationError.h"
#include "app/support/app_test_support.h"
#include "app/support/man_page_lines.h"
#include "app/support/text_count.h"

#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

using Tarnwick::LeaExceptionDestinationError;
using Tarnwick::Record;
using Tarnwick::UDPDestination;

namespace {

// A destination whose sends and new sockets succeed or fail as scripted
// (an empty script succeeds) and whose pauses only count.
class ScriptedDestination : public UDPDestination {
public:
    std::deque<bool> sendResults;
    std::deque<bool> socketResults;
    std::vector<std::string> sent;
    std::vector<unsigned int> pauses;
    // The pause in which a stop signal comes (1 for the first), 0 for none.
    size_t stopInPause = 0;

protected:
    int OpenSocket() override
    {
        if (Next(socketResults))
            return UDPDestination::OpenSocket();
        errno = EMFILE;
        return -1;
    }

    ssize_t SendLine(const char *line, size_t length) override
    {
        sent.emplace_back(line, length);
        if (Next(sendResults))
            return static_cast<ssize_t>(length);
        errno = ECONNREFUSED;
        return -1;
    }

    void Pause(unsigned int seconds) override
    {
        pauses.push_back(seconds);
        if (pauses.size() == stopInPause)
            StopRetrying();
    }

private:
    static bool Next(std::deque<bool> &script)
    {
        if (script.empty())
            return true;
        const bool result = script.front();
        script.pop_front();
        return result;
    }
};

// Counts its deletions, to show the destination always releases a record.
struct CountedRecord : Record {
    explicit CountedRecord(int &deleted) : deleted_(deleted) { SetField("n", "1"); }
    ~CountedRecord() override { ++deleted_; }
    int &deleted_;
};

const char retryLine[] = "UDPDestination: Error connecting to syslog host waiting 2 seconds...";
const char giveUpLine[] =
    "UDPDestination: Connect retries exceeded... Giving up trying to write to syslog server.";

std::vector<std::string> Warnings(int from, int to)
{
    std::vector<std::string> lines;
    for (int left = from; left >= to; --left)
        lines.push_back("[WARNING] Error connecting to syslog server host waiting 2 seconds. Retries left: " +
                        std::to_string(left));
    return lines;
}

class DestinationTest : public AppTest {};

// The system log has the first retry line of a record, with its cause.
std::vector<std::string> FirstRetry(const std::string &cause, std::vector<std::string> after = {})
{
    after.insert(after.begin(), std::string(retryLine) + " (" + cause + ")");
    return after;
}

TEST_F(DestinationTest, RetryLoopPausesReconnectsAndGivesUpAfterNinetyRetries)
{
    const std::string giveUp = "[ERROR] Connect retries exceeded. Giving up.";
    const std::string refused = "the send to syslog host 127.0.0.1 port 1514 failed: Connection refused";
    std::vector<std::string> allWarnings = Warnings(90, 1);
    allWarnings.push_back(giveUp);
    // What the system log holds: the first retry line, then the warnings.
    const std::vector<std::string> refusedOnce = FirstRetry(refused);
    const std::vector<std::string> refusedGivenUp = FirstRetry(refused, {giveUp});
    const std::vector<std::string> refusedNoSocket = FirstRetry(refused, Warnings(90, 90));
    const std::vector<std::string> noSocketEver =
        FirstRetry("no socket to send to syslog host 127.0.0.1 port 1514: Too many open files", allWarnings);

    const struct {
        const char *name;
        std::deque<bool> sends;
        std::deque<bool> sockets;
        size_t sendCount;
        size_t pauseCount;
        bool givenUp;
        int errorCode;
        std::vector<std::string> syslog;
    } cases[] = {
        {"first send", {}, {true}, 1, 0, false, 0, {}},
        {"fails once", {false, true}, {true}, 2, 1, false, 0, refusedOnce},
        {"fails 90 times", std::deque<bool>(90, false), {true}, 91, 90, false, 0, refusedOnce},
        {"fails 91 times", std::deque<bool>(91, false), {true}, 91, 90, true, ECONNREFUSED, refusedGivenUp},
        {"new socket fails once", {false, true}, {true, false}, 2, 2, false, 0, refusedNoSocket},
        {"no socket ever", {false}, std::deque<bool>(91, false), 1, 90, true, EMFILE, noSocketEver},
    };
    for (const auto &c : cases) {
        ScriptedDestination destination;
        destination.sendResults = c.sends;
        destination.socketResults = c.sockets;
        destination.Open("127.0.0.1", 1514);
        CapturedSyslogMessages().clear();

        int deleted = 0;
        std::unique_ptr<Record> record = std::make_unique<CountedRecord>(deleted);
        testing::internal::CaptureStderr();
        int errorCode = 0;
        bool givenUp = false;
        try {
            destination.SendRecord(std::move(record));
        } catch (const LeaExceptionDestinationError &e) {
            givenUp = true;
            errorCode = e.GetErrorCode();
        }
        const std::string errors = testing::internal::GetCapturedStderr();

        EXPECT_EQ(destination.sent.size(), c.sendCount) << c.name;
        EXPECT_EQ(destination.pauses, std::vector<unsigned int>(c.pauseCount, 2)) << c.name;
        EXPECT_EQ(Count(errors, retryLine), c.pauseCount) << c.name;
        EXPECT_EQ(givenUp, c.givenUp) << c.name;
        EXPECT_EQ(Count(errors, giveUpLine), c.givenUp ? 1u : 0u) << c.name;
        EXPECT_EQ(errorCode, c.errorCode) << c.name;
        EXPECT_EQ(CapturedSyslogTexts(), c.syslog) << c.name;
        EXPECT_EQ(deleted, 1) << c.name;
        EXPECT_EQ(record, nullptr) << c.name;
        for (const auto &line : destination.sent)
            EXPECT_EQ(line, destination.sent.front()) << c.name;
    }
}

// The first failure of each record says where the send went and why it
// failed, on standard error and in the system log; the retries after it
// repeat the wait alone, on standard error only.
TEST_F(DestinationTest, FirstRetryLineOfEachRecordNamesTheHostAndTheReason)
{
    const std::string refused = "the send to syslog host 127.0.0.1 port 1514 failed: Connection refused";
    // The retry of the first record opens a socket, which the second has.
    const struct {
        const char *name;
        std::deque<bool> sockets;
        std::string first, second; // the cause of each record's first failure
    } cases[] = {
        {"send refused", {true}, refused, refused},
        {"no socket",
         {false},
         "no socket to send to syslog host 127.0.0.1 port 1514: Too many open files",
         refused},
    };
    for (const auto &c : cases) {
        ScriptedDestination destination;
        destination.socketResults = c.sockets;
        destination.Open("127.0.0.1", 1514);
        CapturedSyslogMessages().clear();
        int deleted = 0;
        testing::internal::CaptureStderr();
        for (int record = 0; record < 2; ++record) {
            destination.sendResults = {false, false, true};
            destination.SendRecord(std::make_unique<CountedRecord>(deleted));
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string retry = std::string(retryLine) + "\n";
        EXPECT_EQ(errors,
                  retryLine + (" (" + c.first + ")\n") + retry + retryLine + " (" + c.second + ")\n" + retry)
            << c.name;
        EXPECT_TRUE(DaemonPagesQuote(errors)) << c.name;
        EXPECT_EQ(CapturedSyslogTexts(), FirstRetry(c.first, FirstRetry(c.second))) << c.name;
    }
}

// A stop ends the retries of the record at hand at once, and after it each
// record has one try: the ones that fail are given up and counted.
TEST_F(DestinationTest, StopEndsTheRetriesAndCountsTheRecordsGivenUp)
{
    const struct {
        const char *name;
        bool stopFirst;     // the stop came before the records
        size_t stopInPause; // else in which pause of the first record
        std::deque<bool> sends;
        size_t sendCount, pauseCount;
        uint32_t givenUp;
    } cases[] = {
        {"in the first pause", false, 1, {false, false}, 1 + 1, 1, 2},
        {"in the third pause", false, 3, {false, false, false, false}, 3 + 1, 3, 2},
        {"before, sends fail", true, 0, {false, false}, 2, 0, 2},
        {"before, sends pass", true, 0, {}, 2, 0, 0},
        {"before, one passes", true, 0, {true, false}, 2, 0, 1},
        {"never, a retry serves", false, 0, {false, true, true}, 3, 1, 0},
    };
    for (const auto &c : cases) {
        ScriptedDestination destination;
        destination.Open("127.0.0.1", 1514);
        destination.sendResults = c.sends;
        destination.stopInPause = c.stopInPause;
        if (c.stopFirst)
            destination.StopRetrying();
        CapturedSyslogMessages().clear();
        int deleted = 0;
        uint32_t raised = 0;
        testing::internal::CaptureStderr();
        for (int record = 0; record < 2; ++record) {
            try {
                destination.SendRecord(std::make_unique<CountedRecord>(deleted));
            } catch (const LeaExceptionDestinationError &e) {
                ++raised;
                EXPECT_EQ(e.GetErrorCode(), ECONNREFUSED) << c.name;
            }
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(destination.sent.size(), c.sendCount) << c.name;
        EXPECT_EQ(destination.pauses.size(), c.pauseCount) << c.name;
        EXPECT_EQ(Count(errors, retryLine), c.pauseCount) << c.name;
        EXPECT_EQ(raised, c.givenUp) << c.name;
        EXPECT_EQ(destination.GetRecordsGivenUpAtStop(), c.givenUp) << c.name;
        // A stop is not the retries running out: the system log has only
        // the first retry line of the record that was retried.
        EXPECT_EQ(Count(errors, giveUpLine), 0u) << c.name;
        EXPECT_EQ(CapturedSyslogTexts(),
                  c.pauseCount > 0 ? FirstRetry("the send to syslog host 127.0.0.1 port 1514 failed: "
                                                "Connection refused")
                                   : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(deleted, 2) << c.name;
    }
}

TEST_F(DestinationTest, NextRecordAfterAGiveUpStartsWithFullRetries)
{
    ScriptedDestination destination;
    destination.sendResults = std::deque<bool>(2 * 91, false);
    destination.Open("127.0.0.1", 1514);
    int deleted = 0;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(destination.SendRecord(std::make_unique<CountedRecord>(deleted)),
                     LeaExceptionDestinationError);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(destination.sent.size(), 182u);
    EXPECT_EQ(deleted, 2);
}

TEST_F(DestinationTest, DatagramPayloadIsExactlyTheLine)
{
    const int server = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr *>(&address), &length), 0);

    testing::internal::CaptureStdout();
    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=" + std::to_string(ntohs(address.sin_port)) + "\n",
                     {"-v"});
    testing::internal::GetCapturedStdout();
    auto record = std::make_unique<Record>();
    record->SetField("action", "accept");
    const std::string line =
        "<13> 192.0.2.1  accept 192.0.2.1 product: ; src: ; s_port: ; dst: ; service: ; proto: ; rule: ;";
    testing::internal::CaptureStdout();
    Tarnwick::DestinationFactory::Instance()->GetCurrentDestination()->SendRecord(std::move(record));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Writing: " + line + "\n");

    char payload[8192];
    const ssize_t received = recv(server, payload, sizeof(payload), MSG_DONTWAIT);
    close(server);
    ASSERT_GT(received, 0);
    EXPECT_EQ(std::string(payload, static_cast<size_t>(received)), line);
}

// A destination whose resolver answers as scripted: the IPv4 look-up with
// the resolver's error (h_errno) or an entry of another family, the IPv6
// look-up with yes or no. Nothing here asks the machine's name service.
class ScriptedResolverDestination : public UDPDestination {
public:
    int resolverError = HOST_NOT_FOUND;
    bool otherFamily = false;
    bool hasIPv6 = false;
    bool ipv6Asked = false;

protected:
    IPv4LookUp LookUpIPv4(const std::string &) override
    {
        IPv4LookUp lookUp;
        lookUp.otherFamily = otherFamily;
        lookUp.resolverError = otherFamily ? 0 : resolverError;
        return lookUp;
    }
    bool NameHasIPv6Address(const std::string &) override
    {
        ipv6Asked = true;
        return hasIPv6;
    }
};

// The system's look-ups themselves, on literal addresses, whose answers come
// without a name server.
TEST_F(DestinationTest, TheLookUpsTakeLiteralAddressesOfTheirOwnFamily)
{
    struct Probe : UDPDestination {
        using UDPDestination::LookUpIPv4;
        using UDPDestination::NameHasIPv6Address;
    } probe;
    EXPECT_TRUE(probe.NameHasIPv6Address("::1"));
    EXPECT_TRUE(probe.NameHasIPv6Address("2001:db8::7"));
    EXPECT_FALSE(probe.NameHasIPv6Address("192.0.2.1"));

    const auto found = probe.LookUpIPv4("192.0.2.1");
    ASSERT_TRUE(found.found);
    char text[INET_ADDRSTRLEN] = {};
    EXPECT_STREQ(inet_ntop(AF_INET, &found.address, text, sizeof(text)), "192.0.2.1");
    const auto ipv6 = probe.LookUpIPv4("2001:db8::7");
    EXPECT_FALSE(ipv6.found);
    EXPECT_EQ(ipv6.resolverError, HOST_NOT_FOUND);
}

TEST_F(DestinationTest, UnresolvableHostRaisesARealErrorNumber)
{
    // The line names the host and why it cannot serve: the resolver's
    // answer for a name it does not know or could not look up, or that the
    // datagrams need an IPv4 address. The answers' texts are the C
    // library's (hstrerror).
    const std::string line = "Config error: Unable to resolve syslog server address '";
    const std::string ipv4Only = ": the syslog server is given as an IPv4 address or a name that has one.\n";
    const struct {
        const char *host;
        int resolverError;
        bool otherFamily;
        bool hasIPv6;
        bool ipv6Asked;
        int code;
        std::string line;
    } cases[] = {
        {"name.invalid", HOST_NOT_FOUND, false, false, true, ENXIO, line + "name.invalid': Unknown host.\n"},
        {"bad host!", HOST_NOT_FOUND, false, false, true, ENXIO,
         line + "bad host!': Unknown host; the value holds a blank: give one address.\n"},
        // Whatever the resolver says of the IPv4 look-up it could make, a
        // name with an IPv6 address alone gets the IPv4 advice.
        {"v6only.invalid", HOST_NOT_FOUND, false, true, true, ENXIO,
         line + "v6only.invalid': no IPv4 address" + ipv4Only},
        {"v6only.invalid", NO_DATA, false, true, true, ENXIO,
         line + "v6only.invalid': no IPv4 address" + ipv4Only},
        {"v6only.invalid", 0, true, false, false, ENXIO,
         line + "v6only.invalid': no IPv4 address" + ipv4Only},
        {"noaddress.invalid", NO_DATA, false, false, true, ENXIO,
         line + "noaddress.invalid': No address associated with name" + ipv4Only},
        // A look-up that could not be made (no name server answers) says
        // nothing of IPv4: the IPv6 one is not asked.
        {"v6only.invalid", TRY_AGAIN, false, true, false, EAGAIN,
         line + "v6only.invalid': Host name lookup failure.\n"},
        {"::1", HOST_NOT_FOUND, false, true, true, ENXIO, line + "::1': an IPv6 address" + ipv4Only},
        {"2001:db8::7", HOST_NOT_FOUND, false, true, true, ENXIO,
         line + "2001:db8::7': an IPv6 address" + ipv4Only},
    };
    for (const auto &c : cases) {
        const std::string row = std::string(c.host) + " answered " + std::to_string(c.resolverError);
        ScriptedResolverDestination destination;
        destination.resolverError = c.resolverError;
        destination.otherFamily = c.otherFamily;
        destination.hasIPv6 = c.hasIPv6;
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        try {
            destination.Open(c.host, 514);
            ADD_FAILURE() << row << ": resolved";
        } catch (const LeaExceptionDestinationError &e) {
            EXPECT_EQ(e.GetErrorCode(), c.code) << row;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.line) << row;
        EXPECT_EQ(destination.ipv6Asked, c.ipv6Asked) << row;
        EXPECT_TRUE(DaemonPagesQuote(err)) << err;
        // The system log has the resolver's answer as well: the closing line
        // that follows it there shows only the error number.
        EXPECT_EQ(CapturedSyslogTexts(), std::vector<std::string>{err.substr(0, err.size() - 1)}) << row;
    }
}

TEST_F(DestinationTest, PortZeroIsWarnedAtOpen)
{
    const char warning[] = "Config warning: syslog port is 0, records cannot be delivered to port 0.";
    const struct {
        unsigned int port;
        bool warned;
    } cases[] = {{0, true}, {65536, true}, {514, false}, {1514, false}};
    for (const auto &c : cases) {
        UDPDestination destination;
        CapturedSyslogMessages().clear();
        testing::internal::CaptureStderr();
        destination.Open("127.0.0.1", c.port);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, c.warned ? std::string(warning) + "\n" : "") << c.port;
        EXPECT_TRUE(DaemonPagesQuote(errors)) << c.port;
        EXPECT_EQ(CapturedSyslogTexts(),
                  c.warned ? std::vector<std::string>{warning} : std::vector<std::string>{})
            << c.port;
    }
}

} // namespace
