// The fake log server as a program: it tells its port, serves its table
// file to a client that speaks raw bytes, and with --once leaves when that
// client has closed the connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_log_wire.h"
#include "support/temp_dir.h"

namespace {

// The types of the datagrams in a byte stream.
std::vector<int> types_in(const std::string &bytes)
{
    std::vector<int> types;
    for (size_t at = 0; at + 12 <= bytes.size();) {
        auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])); };
        uint32_t total = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (total < 12 || at + total > bytes.size())
            break;
        types.push_back(static_cast<int>(byte(6) << 8 | byte(7)));
        at += total;
    }
    return types;
}

TEST(FakeLogServerProgram, ServesItsTableOnce)
{
    TempDir dir;
    std::ofstream(dir.file("table")) << "log fw.log 1\ndict 0 9 1\nentry 0 n\nrecord\nfield 0 5 -1 7\nend\n";
    std::string command = std::string(FAKE_LOG_SERVER_BINARY) + " --once --table " + dir.file("table");
    FILE *program = popen(command.c_str(), "r");
    ASSERT_NE(program, nullptr);
    unsigned port = 0;
    ASSERT_EQ(fscanf(program, "port %u", &port), 1);

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    uint32_t unused = 0;
    fakelea::Writer request;
    request.d(1).d(0).s("fw.log").d(0).d(0);
    std::string out = fakelea::frame(1, 5, "", &unused) + fakelea::frame(0x402, 5, request.bytes, &unused);
    ASSERT_EQ(send(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    std::string in;
    char buffer[4096];
    while (types_in(in).empty() || types_in(in).back() != 10) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        in.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    EXPECT_EQ(types_in(in), (std::vector<int>{5, 0x503, 0x504, 0x505, 0x508, 0x406, 3, 10}));
    EXPECT_EQ(pclose(program), 0);
}

} // namespace
