// Framing on a connection against a raw peer: the body limit, fragments as
// they go out, and fragments coming in, whole or broken.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/comm/nexal_comm.h"
#include "session/session/nexal_session.h"
#include "session/wire_test_support.h"

namespace {

using rawpeer::Dg;
using rawpeer::encode;
using rawpeer::fragment_body;

// Adds nothing to RawServerTest; each test uses its open, received, ended, on_demux and has_ended.
class Framing : public RawServerTest {};

// Bytes that differ from place to place, so that a piece in the wrong place
// shows.
std::string pattern(size_t n)
{
    // Each byte is i * 7 plus one for every 251 bytes before it, cut to a char: byte 37 is 259, so
    // 3, and byte 251 is 1758, so 222.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

TEST_F(Framing, BodyLimit)
{
    struct Case {
        uint32_t total; // announced in the header
        bool kept;
    };
    // The header is 12 bytes, so 12 is an empty body and 12 + 65536 the largest body kept; 12 +
    // 65537 is one byte over, and 11 announces less than the header itself.
    for (Case c : {Case{12, true}, Case{12 + 65536, true}, Case{12 + 65537, false}, Case{11, false}}) {
        std::unique_ptr<rawpeer::Conn> peer_end;
        _NexalSession *session = open(peer_end);
        ASSERT_NE(session, nullptr);
        uint32_t id = session->id;
        received.clear();
        // The guard keeps 11 - 12 from wrapping round as an unsigned size.
        std::string body = c.total >= 12 ? pattern(c.total - 12) : "";
        std::string bytes = encode(0x405, id, body);
        // The first 4 bytes of the header hold the announced total, written big-endian.
        bytes.replace(0, 4, rawpeer::be32(c.total));
        // A rejected case sends only the 12 header bytes, so the connection must end on the
        // announced total alone.
        peer_end->send(c.kept ? bytes : bytes.substr(0, 12));
        if (c.kept) {
            ASSERT_TRUE(run_until([&] { return received.size() == 1; })) << c.total;
            EXPECT_EQ(received[0].body, body);
            // Each case opens its own session on a new peer end, so a kept case ends its session
            // before the next.
            nexal_destroy_session(session, END_BY_APPLICATION);
        } else {
            EXPECT_TRUE(peer_end->closed()) << c.total;
            EXPECT_TRUE(has_ended(id, COMM_IS_DEAD)) << c.total;
        }
    }
}

// 65537 bytes is one over the body limit, so the datagram goes out as fragments of 65036 and 501
// bytes.
TEST_F(Framing, LargeBodyGoesAsTwoFragments)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    std::string body = pattern(65537);
    _NexalDatagram dg;
    dg_create(&dg, session, 0x420, body.data(), static_cast<int>(body.size()));
    ASSERT_EQ(nexal_send_datagram(session, &dg), 0);
    Dg first, second;
    ASSERT_TRUE(conn->read(&first));
    ASSERT_TRUE(conn->read(&second));
    // Comparing whole encodings checks header, fragment fields and piece byte for byte.
    EXPECT_EQ(encode(first), encode(DGTYPE_FRAGMENT, session->id,
                                    fragment_body(0x420, 1, 0, 2, 65537, body.substr(0, 65036))));
    EXPECT_EQ(encode(second),
              encode(DGTYPE_FRAGMENT, session->id, fragment_body(0x420, 1, 1, 2, 65537, body.substr(65036))));
    // 65058 - 65036 leaves 22 bytes that fragment_body puts before the piece.
    EXPECT_EQ(first.body.size(), 65058u);
}

TEST_F(Framing, FragmentsComeTogetherAsOneDatagram)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    // 130082 bytes split as 65036, 65036 and, from the last substr, the 10 that remain.
    std::string body = pattern(2 * 65036 + 10);
    for (uint32_t i = 0; i < 3; i++)
        conn->send(
            DGTYPE_FRAGMENT, session->id,
            fragment_body(0x421, 9, i, 3, static_cast<uint32_t>(body.size()), body.substr(i * 65036, 65036)));
    ASSERT_TRUE(run_until([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].session_id, session->id);
    EXPECT_EQ(received[0].type, 0x421);
    EXPECT_EQ(received[0].body, body);
}

TEST_F(Framing, HandlerMayDestroyTheConnectionOfAReassembledDatagram)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    // The handler runs on the reassembled datagram; it must be received once and the connection
    // end without anything more handed on.
    on_demux = [](_NexalSession *s, _NexalDatagram *) { nexal_destroy_comm(s->comm); };
    std::string body = pattern(65537);
    conn->send(DGTYPE_FRAGMENT, session->id, fragment_body(0x421, 1, 0, 2, 65537, body.substr(0, 65036)));
    conn->send(DGTYPE_FRAGMENT, session->id, fragment_body(0x421, 1, 1, 2, 65537, body.substr(65036)));
    EXPECT_TRUE(conn->closed());
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(Framing, BrokenFragmentSequencesEndTheConnection)
{
    const std::string full(65036, 'f');
    const std::string rest(501, 'r');
    struct Case {
        const char *what;
        std::vector<std::string> fragments; // bodies, in order; session id 0 means the session's
        uint32_t other_session = 0;         // session id of the last fragment, when not 0
    };
    // Totals: 130073 is 2 x 65036 + 1 for three pieces; 65536 fits one body; 65537 needs two
    // pieces, not three; 200000 passes 2 x 65036; 300 pieces announce 19510800 bytes; a lone
    // piece, a piece of 65035 and a last piece of 502 instead of 501 do not add up.
    const std::vector<Case> cases = {
        {"first index is not 0", {fragment_body(0x421, 1, 1, 2, 65537, full)}},
        {"index skips one",
         {fragment_body(0x421, 1, 0, 3, 130073, full),
          fragment_body(0x421, 1, 2, 3, 130073, std::string(1, 'x'))}},
        {"total fits one body", {fragment_body(0x421, 1, 0, 2, 65536, full)}},
        {"total needs fewer pieces", {fragment_body(0x421, 1, 0, 3, 65537, full)}},
        {"total beyond the pieces", {fragment_body(0x421, 1, 0, 2, 200000, full)}},
        {"total beyond the limit", {fragment_body(0x421, 1, 0, 300, 300 * 65036u, full)}},
        {"one piece only", {fragment_body(0x421, 1, 0, 1, 65537, full)}},
        {"short piece", {fragment_body(0x421, 1, 0, 2, 65537, full.substr(1))}},
        {"long last piece",
         {fragment_body(0x421, 1, 0, 2, 65537, full), fragment_body(0x421, 1, 1, 2, 65537, rest + "x")}},
        {"whole type is a fragment", {fragment_body(DGTYPE_FRAGMENT, 1, 0, 2, 65537, full)}},
        {"another datagram id",
         {fragment_body(0x421, 1, 0, 2, 65537, full), fragment_body(0x421, 2, 1, 2, 65537, rest)}},
        {"another whole type",
         {fragment_body(0x421, 1, 0, 2, 65537, full), fragment_body(0x422, 1, 1, 2, 65537, rest)}},
        {"another session",
         {fragment_body(0x421, 1, 0, 2, 65537, full), fragment_body(0x421, 1, 1, 2, 65537, rest)},
         4242},
        {"truncated item", {fragment_body(0x421, 1, 0, 2, 65537, full).substr(0, 30)}},
    };
    for (const Case &c : cases) {
        std::unique_ptr<rawpeer::Conn> peer_end;
        _NexalSession *session = open(peer_end);
        ASSERT_NE(session, nullptr) << c.what;
        uint32_t id = session->id;
        received.clear();
        for (size_t i = 0; i < c.fragments.size(); i++) {
            bool last = i + 1 == c.fragments.size();
            // Only the last fragment takes other_session, so the first piece is already held for
            // the right session.
            peer_end->send(DGTYPE_FRAGMENT, last && c.other_session ? c.other_session : id, c.fragments[i]);
        }
        EXPECT_TRUE(peer_end->closed()) << c.what;
        EXPECT_TRUE(has_ended(id, COMM_IS_DEAD)) << c.what;
        // No broken sequence may hand a partial datagram to the session.
        EXPECT_TRUE(received.empty()) << c.what;
    }
}

TEST_F(Framing, IdleDatagramClosesOnlyAConnectionNoSessionNeeds)
{
    _NexalSession *session = open(conn);
    ASSERT_NE(session, nullptr);
    // An idle datagram carries session id 0; while the session still needs its peer the connection
    // stays open and nothing ends.
    conn->send(DGTYPE_COMM_IDLE, 0);
    EXPECT_TRUE(conn->quiet());
    EXPECT_TRUE(ended.empty());
    // Once no session needs the peer, the same idle datagram closes the connection.
    nexal_session_doesnt_need_peer(session);
    conn->send(DGTYPE_COMM_IDLE, 0);
    EXPECT_TRUE(conn->closed());
    // The session outlives its peer on the entity's void connection.
    EXPECT_TRUE(ended.empty());
    ASSERT_NE(own->void_comm, nullptr);
    EXPECT_EQ(session->comm, own->void_comm);
    // A send on the void connection still returns 0.
    EXPECT_EQ(nexal_send_simple_datagram(session, 0x405, nullptr, 0), 0);
}

} // namespace
