// Framing datagrams for the fake log server.
#include "support/fake_log_wire.h"

namespace fakelea {

static std::string header(uint16_t type, uint32_t session_id, size_t body_length)
{
    Writer w;
    w.d(static_cast<uint32_t>(12 + body_length)).c(1).c(1).h(type).d(session_id);
    return w.bytes;
}

std::string frame(uint16_t type, uint32_t session_id, const std::string &body, uint32_t *fragment_id)
{
    // A body of up to 65536 bytes goes in one datagram whose length counts the 12 header bytes,
    // and fragment_id is left as it was.
    if (body.size() <= MAX_BODY)
        return header(type, session_id, body.size()) + body;
    // The id is raised before use and kept across calls, so a counter at 0 gives 1 to the first
    // fragmented datagram.
    uint32_t id = ++*fragment_id;
    uint32_t count = static_cast<uint32_t>((body.size() + FRAGMENT_SIZE - 1) / FRAGMENT_SIZE);
    std::string out;
    for (uint32_t index = 0; index < count; ++index) {
        std::string piece = body.substr(index * FRAGMENT_SIZE, FRAGMENT_SIZE);
        Writer w;
        w.h(type).d(id).d(index).d(count).d(static_cast<uint32_t>(body.size()));
        w.d(static_cast<uint32_t>(piece.size())).raw(piece);
        // Each fragment is a type 17 datagram of the same session, and substr makes the last piece
        // shorter.
        out += header(17, session_id, w.bytes.size()) + w.bytes;
    }
    return out;
}

} // namespace fakelea
