// Receiver-mode servers that wait for their own SIC name: their sockets are
// opened, newest first, once the name is known, and registered with the
// receiving handler on each server's own loop.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/loop/events.h"
#include "runtime/net/sockets.h"
#include "sic/handover/sic_handover.h"
#include "support/loop_turn.h"

namespace {

// Each socket and server pointer the receiving handler was called with; SetUp clears it.
std::vector<std::pair<int, void *>> handled;

// Takes the descriptor off and closes it so no TCP socket leaks; the server pointer shows which
// server's registration fired.
int receiving_handler(int sock, void *server)
{
    unsigned char buf[SIC_HVSICDEMUX_MSG_MAX];
    int len = 0;
    const int fd = hvsicdemux_receive_fd(sock, buf, sizeof buf, &len);
    if (fd >= 0)
        close(fd);
    handled.emplace_back(sock, server);
    return 0;
}

// The SIC name is whatever text the handle's user pointer holds, so each test sets the name
// through handle.user.
const char *own_name(void *user)
{
    return static_cast<const char *>(user);
}

class HvsicdemuxPortList : public ::testing::Test {
protected:
    void SetUp() override
    {
        handled.clear();
        env_ = fwd_env_init();
        ASSERT_NE(env_, nullptr);
    }
    void TearDown() override
    {
        // Empties the waiting list, which the next test expects empty, and removes the loop's
        // registrations before the loop is destroyed.
        hvsicdemux_clear_list();
        T_event_clear_all_e(env_);
        fwd_env_destroy(env_);
    }

    // Hands a TCP socket to whoever serves the name on the server's port.
    int hand_over(const SicServer &server, const std::string &sic_name)
    {
        SicHvsicdemuxMsg *msg = sic_hvsicdemux_uds_msg_data_init();
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        const int rc = sic_server_hvsicdemux_migration(tcp, &server, msg, sic_name.c_str());
        // Only this copy is closed; the receiver holds its own.
        close(tcp);
        sic_hvsicdemux_uds_free(&msg);
        return rc;
    }

    fwd_env *env_ = nullptr;
};

TEST_F(HvsicdemuxPortList, OpensTheWaitingPortsOnceTheNameIsKnown)
{
    SicServer first = {}, second = {};
    first.port = 19021;
    second.port = 19022;
    const std::string name = "cn=port_list," + std::to_string(getpid());
    SicHandle handle = {};
    handle.my_name = own_name;
    handle.user = const_cast<char *>(name.c_str());

    EXPECT_EQ(hvsicdemux_is_port_list_empty(), 1);
    // With no port waiting there is nothing to open, and the result is 0.
    EXPECT_EQ(sic_server_hvsicdemux_open_uds_using_sic_name(&handle, receiving_handler), 0);
    ASSERT_EQ(hvsicdemux_uds_add_port(&first, first.port, env_), 0);
    ASSERT_EQ(hvsicdemux_uds_add_port(&second, second.port, env_), 0);
    EXPECT_EQ(hvsicdemux_is_port_list_empty(), 0);
    // The name is not known yet, so no socket serves it and the hand-over fails.
    EXPECT_EQ(hand_over(first, name), -1);

    // The result is 1 once the waiting ports are opened, and the list is then empty.
    EXPECT_EQ(sic_server_hvsicdemux_open_uds_using_sic_name(&handle, receiving_handler), 1);
    EXPECT_EQ(hvsicdemux_is_port_list_empty(), 1);
    // Handed over in the order second then first; the checks below look for both servers in either
    // order.
    ASSERT_EQ(hand_over(second, name), 0);
    ASSERT_EQ(hand_over(first, name), 0);
    // Up to 50 turns, until both datagrams reached the handler.
    for (int turn = 0; turn < 50 && handled.size() < 2; turn++)
        turn_loop_briefly(env_);
    ASSERT_EQ(handled.size(), 2u);
    std::vector<void *> servers = {handled[0].second, handled[1].second};
    EXPECT_NE(std::find(servers.begin(), servers.end(), &first), servers.end());
    EXPECT_NE(std::find(servers.begin(), servers.end(), &second), servers.end());
    // The sockets the handler saw are the ones opened from the list; the test closes them.
    for (const auto &h : handled)
        SkClose(h.first);
}

TEST_F(HvsicdemuxPortList, NamesThatCannotServeLeaveTheListWaiting)
{
    SicServer server = {};
    server.port = 19023;
    ASSERT_EQ(hvsicdemux_uds_add_port(&server, server.port, env_), 0);
    SicHandle handle = {};
    handle.my_name = own_name;
    // None of these names opens the waiting port: each gives -1 and the port stays on the list.
    for (const char *name : {"", "local_sic_name", "local_sic_name3"}) {
        handle.user = const_cast<char *>(name);
        EXPECT_EQ(sic_server_hvsicdemux_open_uds_using_sic_name(&handle, receiving_handler), -1) << name;
    }
    // A null handle is refused too, and the list still waits.
    EXPECT_EQ(sic_server_hvsicdemux_open_uds_using_sic_name(nullptr, receiving_handler), -1);
    EXPECT_EQ(hvsicdemux_is_port_list_empty(), 0);
}

TEST_F(HvsicdemuxPortList, AFailureClearsTheList)
{
    SicServer server = {};
    server.port = 19024;
    const std::string name = "cn=port_list_taken," + std::to_string(getpid());
    char uds_name[HVSICDEMUX_UDS_NAME_SIZE];
    ASSERT_GT(hvsicdemux_generate_uds_name(server.port, name.c_str(), uds_name), 0);
    // The name is already held here, so opening the waiting port under it fails.
    const int taken = hvsicdemux_uds_open(uds_name);
    ASSERT_GE(taken, 0);
    ASSERT_EQ(hvsicdemux_uds_add_port(&server, server.port, env_), 0);
    SicHandle handle = {};
    handle.my_name = own_name;
    handle.user = const_cast<char *>(name.c_str());
    EXPECT_EQ(sic_server_hvsicdemux_open_uds_using_sic_name(&handle, receiving_handler), -1);
    // The failure empties the list rather than leaving the port waiting.
    EXPECT_EQ(hvsicdemux_is_port_list_empty(), 1);
    SkClose(taken);
}

} // namespace
