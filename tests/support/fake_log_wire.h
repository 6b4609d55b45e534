// The fake log server's own encoder and decoder of the session layer's
// wire form, independent of the library: a datagram is a 12-byte header
// (big-endian total length, version bytes 1 and 1, big-endian type and
// session id) and a body of items, all integers big-endian:
//   c 1 byte   h 2 bytes   d 4 bytes   a 4 address bytes as held
//   p 2 port bytes as held   s d length with the NUL, then the bytes and NUL
//   D d count, then that many d
// A body above 65536 bytes travels as fragments (type 17) of 65036 bytes:
// h whole type, d datagram id, d index, d count, d total length, then the
// piece as a block (d length and the bytes).
#pragma once

#include <cstdint>
#include <string>

namespace fakelea {

constexpr size_t MAX_BODY = 65536;
constexpr size_t FRAGMENT_SIZE = 65036;

class Writer {
public:
    Writer &c(uint8_t v)
    {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    Writer &h(uint16_t v) { return c(static_cast<uint8_t>(v >> 8)).c(static_cast<uint8_t>(v)); }
    Writer &d(uint32_t v) { return h(static_cast<uint16_t>(v >> 16)).h(static_cast<uint16_t>(v)); }
    // An address or port given in host order goes out in network order,
    // which is how the library holds it.
    Writer &a(uint32_t host_order) { return d(host_order); }
    Writer &p(uint16_t host_order) { return h(host_order); }
    Writer &s(const std::string &text)
    {
        d(static_cast<uint32_t>(text.size() + 1));
        bytes += text;
        return c(0);
    }
    Writer &raw(const std::string &more)
    {
        bytes += more;
        return *this;
    }

    std::string bytes;
};

// One framed datagram, or the fragments of one whose body is too long;
// fragment_id numbers the fragmented ones.
std::string frame(uint16_t type, uint32_t session_id, const std::string &body, uint32_t *fragment_id);

// Reads items from the start of a body; every read checks what remains.
class Reader {
public:
    explicit Reader(const std::string &body) : body_(body) {}
    bool d(int32_t *v)
    {
        if (body_.size() - at_ < 4)
            return false;
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u = u << 8 | static_cast<uint8_t>(body_[at_++]);
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool s(std::string *text)
    {
        int32_t length = 0;
        if (!d(&length) || length < 0 || static_cast<size_t>(length) > body_.size() - at_)
            return false;
        if (length == 0) {
            text->clear();
            return true;
        }
        if (body_[at_ + static_cast<size_t>(length) - 1] != '\0')
            return false;
        *text = body_.substr(at_, static_cast<size_t>(length) - 1);
        at_ += static_cast<size_t>(length);
        return true;
    }
    bool at_end() const { return at_ == body_.size(); }

private:
    const std::string &body_;
    size_t at_ = 0;
};

} // namespace fakelea
