// Remote calls: the wait list of a session, the "unsupported" answer and the
// library version asked and answered over a raw peer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/env/nexal_version.h"
#include "session/rpc/nexal_rpc.h"
#include "session/session/nexal_session.h"
#include "session/wire_test_support.h"

namespace {

using rawpeer::be32;
using rawpeer::Dg;
using rawpeer::encode;
using rawpeer::str_item;

// Gathers the RPC callbacks' results in static vectors, because the callbacks are static members
// handed to the library as plain function pointers and so cannot reach a test object; TearDown
// empties the vectors.
class RemoteCalls : public RawServerTest {
protected:
    // Each call leaves (its argument, whether it had a datagram).
    static int note(_NexalSession *, _NexalDatagram *dg, void *arg)
    {
        // Marks the argument as a number followed by "+" when a datagram came and "-" when none
        // did, so argument 3 with a datagram gives "3+" and without one gives "3-".
        calls.push_back(std::to_string(reinterpret_cast<intptr_t>(arg)) + (dg ? "+" : "-"));
        return 0;
    }
    static void on_version(_NexalSession *, int version, int patch, int build, const char *name,
                           const char *full)
    {
        // Joins the reply's five fields with spaces, for example "7000 2 42 Peer Peer 7.0" for the
        // answer sent in the version test below.
        versions.push_back(std::to_string(version) + " " + std::to_string(patch) + " " +
                           std::to_string(build) + " " + name + " " + full);
    }
    void TearDown() override
    {
        // Inline static vectors outlive each test, so without clearing them a later test would see
        // an earlier test's calls.
        calls.clear();
        versions.clear();
        RawServerTest::TearDown();
    }
    static std::vector<int> types(const NexalRpcWaitList *list)
    {
        std::vector<int> t;
        // Keeps the list's stored order, so the comparisons check both which types wait and where
        // each type sits after a removal.
        for (int i = 0; i < list->count; i++)
            t.push_back(list->entries[i].type);
        return t;
    }

    static inline std::vector<std::string> calls;
    static inline std::vector<std::string> versions;
};

TEST_F(RemoteCalls, WaitListKeepsOneEntryPerType)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    NexalRpcWaitList *list = session->rpc;
    // A freshly opened session already waits for the peer's version request, so its list starts
    // with that one type.
    EXPECT_EQ(types(list), std::vector<int>{DGTYPE_RPC_GET_SDK_VER});
    // Type 0x200 is refused with -1, while 0x120 and 0x121 below are accepted.
    EXPECT_EQ(nexal_rpc_wait_for_dg(session, 0x200, note, nullptr), -1);
    ASSERT_EQ(nexal_rpc_wait_for_dg(session, 0x120, note, reinterpret_cast<void *>(1)), 0);
    ASSERT_EQ(nexal_rpc_wait_for_dg(session, 0x121, note, reinterpret_cast<void *>(2)), 0);
    // Registering 0x120 again leaves one entry for that type, now with argument 3, at the end of
    // the list. The old entry's slot is taken by the last entry, which gives {GET_SDK_VER, 0x121},
    // and the new entry is then appended.
    ASSERT_EQ(nexal_rpc_wait_for_dg(session, 0x120, note, reinterpret_cast<void *>(3)), 0);
    EXPECT_EQ(types(list), (std::vector<int>{DGTYPE_RPC_GET_SDK_VER, 0x121, 0x120}));
    // Removing the first moves the last into its place.
    EXPECT_EQ(nexal_rpc_del_wait_for_dg(session, DGTYPE_RPC_GET_SDK_VER), 0);
    EXPECT_EQ(types(list), (std::vector<int>{0x120, 0x121}));
    // Deleting a type that is not on the list returns -1.
    EXPECT_EQ(nexal_rpc_del_wait_for_dg(session, 0x122), -1);

    conn->send(0x120, session->id);
    ASSERT_TRUE(run_until([] { return calls.size() == 1; }));
    // Only the latest registration for 0x120 is called (argument 3), with the datagram. Its entry
    // stays on the list, because the destroy below calls it again.
    EXPECT_EQ(calls[0], "3+");
    // Destroying the session gives every waiting callback one call without a
    // datagram, the last entry first.
    nexal_destroy_session(session, END_BY_APPLICATION);
    // The list is {0x120, 0x121}, walked from its end, so 0x121 (argument 2) comes before 0x120
    // (argument 3).
    EXPECT_EQ(calls, (std::vector<std::string>{"3+", "2-", "3-"}));
}

TEST_F(RemoteCalls, EverySessionAnswersTheVersionRequestAndRefusesUnawaitedCalls)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    uint32_t id = session->id;
    const char *full = nullptr;
    // Only the full version string is asked for; the null pointers leave the other outputs unread.
    nexal_get_sdk_version(nullptr, nullptr, nullptr, nullptr, &full);
    conn->send(DGTYPE_RPC_GET_SDK_VER, id);
    Dg got;
    ASSERT_TRUE(conn->read(&got));
    // The reply is three 32-bit big-endian numbers followed by the short and the full name items.
    EXPECT_EQ(encode(got),
              encode(DGTYPE_RPC_REPLY_SDK_VER, id,
                     be32(6000) + be32(1) + be32(591000005) + str_item("Nexal SDK 6.0") + str_item(full)));
    // No one waits for 0x1FF, so the reply is DGTYPE_RPC_UNSUPPORTED, carrying the refused type in
    // its body.
    conn->send(0x1FF, id);
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(encode(got), encode(DGTYPE_RPC_UNSUPPORTED, id, be32(0x1FF)));
    // An answer of "unsupported" only ends up in a debug line.
    conn->send(DGTYPE_RPC_UNSUPPORTED, id, be32(0x1FE));
    // Nothing is sent back and the session stays open.
    EXPECT_TRUE(conn->quiet());
    EXPECT_TRUE(ended.empty());
}

TEST_F(RemoteCalls, PeerVersionIsAskedForAndABadAnswerEndsTheSession)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    uint32_t id = session->id;
    // Sends the request and puts a wait for the reply on the session's list.
    ASSERT_EQ(nexal_get_peer_sdk_version(session, on_version), 0);
    Dg got;
    ASSERT_TRUE(conn->read(&got));
    EXPECT_EQ(encode(got), encode(DGTYPE_RPC_GET_SDK_VER, id));
    const std::string answer = be32(7000) + be32(2) + be32(42) + str_item("Peer") + str_item("Peer 7.0");
    conn->send(DGTYPE_RPC_REPLY_SDK_VER, id, answer);
    ASSERT_TRUE(run_until([] { return versions.size() == 1; }));
    EXPECT_EQ(versions[0], "7000 2 42 Peer Peer 7.0");
    // The wait ended with the answer: another one is refused.
    conn->send(DGTYPE_RPC_REPLY_SDK_VER, id, answer);
    ASSERT_TRUE(conn->read(&got));
    // The wait ended with the first answer, so a second answer is an unawaited call like any
    // other.
    EXPECT_EQ(got.type, DGTYPE_RPC_UNSUPPORTED);

    ASSERT_EQ(nexal_get_peer_sdk_version(session, on_version), 0);
    ASSERT_TRUE(conn->read(&got));
    // Only 10 bytes are sent: the first two numbers and half of the third. Parsing fails, the
    // session ends as the application would end it, and on_version is not called again.
    conn->send(DGTYPE_RPC_REPLY_SDK_VER, id, answer.substr(0, 10));
    ASSERT_TRUE(run_until([&] { return has_ended(id, END_BY_APPLICATION); }));
    EXPECT_EQ(versions.size(), 1u);
}

} // namespace
