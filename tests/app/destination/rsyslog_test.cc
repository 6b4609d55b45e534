// Sends records through the UDP destination to a real rsyslogd and reads
// them back.
#include "app/destination/DestinationFactory.h"
#include "app/records/Record.h"
#include "app/support/app_test_support.h"
#include "app/support/syslog_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

class RsyslogTest : public AppTest {};

TEST_F(RsyslogTest, ServerReceivesExactlyTheLinesSent)
{
    SKIP_WITHOUT_RSYSLOGD();
    TempDir serverDir;
    const int port = FreeUdpPort();
    SyslogServer server(serverDir, port);
    ASSERT_TRUE(server.Ready()) << "rsyslogd did not start; see " << serverDir.path() << "/rsyslogd.out";

    InitializeEngine("nexal_ip=192.0.2.1\nsyslog_port=" + std::to_string(port) + "\n");
    Tarnwick::Destination *destination = Tarnwick::DestinationFactory::Instance()->GetCurrentDestination();

    const std::vector<std::vector<std::pair<std::string, std::string>>> records = {
        {{"action", "accept"},
         {"src", "10.0.0.1"},
         {"dst", "10.0.0.2"},
         {"proto", "tcp"},
         {"service", "80"},
         {"i/f_name", "eth0"}},
        {{"action", "drop"}, {"product", "gateway"}, {"rule", "3"}, {"note", "100% of %s"}},
        {{"action", "accept"}, {"product", std::string(5000, 'p')}},
    };
    std::vector<std::string> sent;
    for (const auto &fields : records) {
        auto record = std::make_unique<Tarnwick::Record>();
        for (const auto &[name, text] : fields)
            record->SetField(name, text);
        char line[4096];
        record->ToString(sizeof(line) - 1, line);
        sent.push_back(line);
        destination->SendRecord(std::move(record));
    }
    ASSERT_EQ(sent[2].size(), 4094u);

    WaitFor([&] { return ReadLines(server.Received()).size() >= sent.size(); });
    EXPECT_EQ(ReadLines(server.Received()), sent);
}

} // namespace
