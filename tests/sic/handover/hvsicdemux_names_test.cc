// The choice of mode per port and thread, and the names on both ends of a
// hand-over: the serving process's socket name and its address, and the
// local SIC name cut back to its plain form.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>

#include "runtime/net/sockets.h"
#include "sic/handover/sic_handover.h"
#include "support/shell_command.h"

namespace {

// Each case sets the forcing flag and this thread's demuxer mark; TearDown puts both back to 0,
// the state the first case and the tests after this one expect.
class HvsicdemuxModes : public ::testing::Test {
protected:
    void TearDown() override
    {
        sic_server_force_hvsicdemuxing(0);
        sic_server_set_thread_is_hvsicdemuxer(0);
    }
};

TEST_F(HvsicdemuxModes, PerPortAndThread)
{
    // Each case is force, mark, port and the mode expected: without forcing 19009 is plain, 18184
    // (one of the exceptions below) stays plain even when forced, and a forced 19009 is a receiver
    // on an unmarked thread and a demuxer on a marked one.
    struct Case {
        int force, mark, port, mode;
    } cases[] = {
        {0, 0, 19009, HVSICDEMUX_PLAIN},    {0, 1, 19009, HVSICDEMUX_PLAIN},
        {1, 0, 18184, HVSICDEMUX_PLAIN},    {1, 1, 18184, HVSICDEMUX_PLAIN},
        {1, 0, 19009, HVSICDEMUX_RECEIVER}, {1, 1, 19009, HVSICDEMUX_DEMUXER},
    };
    for (const Case &c : cases) {
        sic_server_force_hvsicdemuxing(c.force);
        sic_server_set_thread_is_hvsicdemuxer(c.mark);
        const int mode = hvsicdemux_get_mode(c.port);
        EXPECT_EQ(mode, c.mode) << c.force << c.mark << " " << c.port;
        EXPECT_TRUE(hvsicdemux_check_mode(mode, c.mode));
        // check_mode accepts the mode just returned and must refuse the value c.mode % 3 + 1.
        EXPECT_FALSE(hvsicdemux_check_mode(mode, c.mode % 3 + 1));
    }
}

TEST(HvsicdemuxPorts, Exceptions)
{
    for (int port : {264, 15105, 17000, 18184, 18208, 28581})
        EXPECT_TRUE(hvsicdemux_is_port_exception(port)) << port;
    // These lie just outside the exceptions: 263 below 264, 28582 above 28581, 18190 between 18184
    // and 18208, plus 0 and the demultiplexed 19009.
    for (int port : {0, 263, 18190, 19009, 28582})
        EXPECT_FALSE(hvsicdemux_is_port_exception(port)) << port;
}

TEST(HvsicdemuxNames, LocalSicNameLosesItsContext)
{
    // len counts the closing NUL ("local_sic_name" is 14 characters, len 15). Trace:
    // "local_sic_name12" with len 17 loses its trailing digits and ends with len 15, a "cn=" name
    // keeps them, and len 0 or above SIC_HVSICDEMUX_MAX_DATA gives -1 with name and len untouched.
    struct Case {
        const char *name;
        int len, rc;
        const char *out;
        int out_len;
    } cases[] = {
        {"local_sic_name12", 17, 0, "local_sic_name", 15},
        {"local_sic_name", 15, 0, "local_sic_name", 15},
        {"cn=local_sic_name12", 20, 0, "cn=local_sic_name12", 20},
        {"local_sic_name12", 0, -1, "local_sic_name12", 0},
        {"local_sic_name12", SIC_HVSICDEMUX_MAX_DATA + 1, -1, "local_sic_name12",
         SIC_HVSICDEMUX_MAX_DATA + 1},
    };
    for (const Case &c : cases) {
        // A fresh zeroed buffer per case, so a cut made in one case cannot show in the next.
        char name[SIC_HVSICDEMUX_MAX_DATA] = {};
        strcpy(name, c.name);
        int len = c.len;
        EXPECT_EQ(hvsicdemux_truncate_local_sic_name(name, &len), c.rc) << c.name << " " << c.len;
        EXPECT_STREQ(name, c.out);
        EXPECT_EQ(len, c.out_len);
    }
    int len = 5;
    // A null name is refused even with a valid length.
    EXPECT_EQ(hvsicdemux_truncate_local_sic_name(nullptr, &len), -1);
}

// The first 22 Base64 characters of the text's MD5, as the openssl tool
// makes them.
std::string reference_digest(const std::string &text)
{
    // The 16 raw MD5 bytes become 24 Base64 characters, the last two of them "=" padding, plus a
    // newline; the first 22 drop both. The text sits in single quotes, so it must hold none
    // itself.
    CommandResult r = run("printf '%s' '" + text + "' | openssl dgst -md5 -binary | openssl base64");
    EXPECT_EQ(r.status, 0);
    return r.out.substr(0, 22);
}

TEST(HvsicdemuxNames, SocketNames)
{
    // "CN=" plus 67 letters is 70 characters and is used whole; at 71 the name becomes its first
    // 50 characters, "_" and the digest.
    const std::string plain = "CN=" + std::string(67, 'a');
    const std::string hashed = "CN=" + std::string(68, 'a');
    const std::string expected_hashed = "19009_" + hashed.substr(0, 50) + "_" + reference_digest(hashed);
    // "19009_" is 6 characters, then 50 of the name, "_" and 22 of digest: 79 in all.
    ASSERT_EQ(expected_hashed.size(), 6u + 50 + 1 + 22);
    struct Case {
        int port;
        std::string sic_name;
        std::string name;
    } cases[] = {
        {19009, plain, "19009_" + plain},
        {19009, hashed, expected_hashed},
        {0, "local_sic_name0", "0_local_sic_name0"},
        {65535, std::string(256, 'z'),
         "65535_" + std::string(50, 'z') + "_" + reference_digest(std::string(256, 'z'))},
    };
    for (const Case &c : cases) {
        char buf[HVSICDEMUX_UDS_NAME_SIZE];
        // The return value is the length of the name written.
        EXPECT_EQ(hvsicdemux_generate_uds_name(c.port, c.sic_name.c_str(), buf), int(c.name.size()));
        EXPECT_EQ(std::string(buf), c.name);
    }
    char buf[HVSICDEMUX_UDS_NAME_SIZE];
    // Ports outside 0 to 65535 and a null SIC name give -1.
    EXPECT_EQ(hvsicdemux_generate_uds_name(-1, "cn=x", buf), -1);
    EXPECT_EQ(hvsicdemux_generate_uds_name(65536, "cn=x", buf), -1);
    EXPECT_EQ(hvsicdemux_generate_uds_name(1, nullptr, buf), -1);
}

TEST(HvsicdemuxNames, SocketIsADatagramSocketOnTheAbstractName)
{
    // The process id keeps the name apart from other runs of the test.
    const std::string name = "19009_cn=names_test," + std::to_string(getpid());
    const int sock = hvsicdemux_uds_open(name.c_str());
    ASSERT_GE(sock, 0);
    sockaddr_un addr = {};
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    // The family field's 2 bytes, the leading NUL and the name, with no closing NUL: an abstract
    // Unix name.
    EXPECT_EQ(len, name.size() + 3);
    EXPECT_EQ(addr.sun_path[0], '\0');
    EXPECT_EQ(std::string(addr.sun_path + 1, name.size()), name);
    int type = 0;
    socklen_t type_len = sizeof type;
    ASSERT_EQ(getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &type_len), 0);
    EXPECT_EQ(type, SOCK_DGRAM);
    // The name is taken while the socket lives.
    EXPECT_EQ(hvsicdemux_uds_open(name.c_str()), -1);
    SkClose(sock);
}

} // namespace
