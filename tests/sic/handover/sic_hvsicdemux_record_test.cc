// The hand-over record and its serialised form: the bytes one record makes,
// the limits on both ends, and the refusal of received forms that do not
// hold together.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "sic/handover/sic_handover.h"
#include "sic/sic_lines_test_support.h"
#include "support/hex_bytes.h"

namespace {

// Frees through the library's own release call, so a Msg releases its record on every exit from a
// test, failed assertions included.
struct MsgDeleter {
    void operator()(SicHvsicdemuxMsg *msg) const { sic_hvsicdemux_uds_free(&msg); }
};
using Msg = std::unique_ptr<SicHvsicdemuxMsg, MsgDeleter>;

// EXPECT rather than ASSERT because gtest's ASSERT macros can only return from void functions, so
// a null record is reported here and the caller fails on first use.
Msg new_msg()
{
    Msg msg(sic_hvsicdemux_uds_msg_data_init());
    EXPECT_NE(msg, nullptr);
    return msg;
}

Bytes serialized(SicHvsicdemuxMsg *msg)
{
    // Serialises into a buffer of one datagram's maximum, then trims it to the record's total_len
    // so the result is exactly the form's bytes.
    Bytes buf(SIC_HVSICDEMUX_MSG_MAX);
    EXPECT_EQ(sic_hvsicdemux_uds_serial(SIC_HVSICDEMUX_SERIALIZE, buf.data(), int(buf.size()), msg), 0);
    buf.resize(msg->total_len);
    return buf;
}

// 0 when the bytes read back into a record, -1 otherwise.
int deserialize(Bytes bytes, SicHvsicdemuxMsg *msg)
{
    // Bytes is taken by value, so the reader gets a buffer whose size is exactly the bytes that
    // arrived.
    return sic_hvsicdemux_uds_serial(SIC_HVSICDEMUX_DESERIALIZE, bytes.data(), int(bytes.size()), msg);
}

TEST(HvsicdemuxRecord, SerialisesInHostOrder)
{
    Msg msg = new_msg();
    const unsigned char version[] = {0x59, 0, 0, 0};
    ASSERT_EQ(sic_hvsicdemux_add_tuple(msg.get(), 1, 4, version), 0);
    ASSERT_EQ(sic_hvsicdemux_add_tuple(msg.get(), 2, 0, nullptr), 0);
    // Two tuples of 4 and 0 bytes make 4 header bytes plus 8+4 and 8+0, 24 bytes in all, which are
    // the 48 hex digits expected; a null data pointer is accepted when the length is 0.
    EXPECT_EQ(hex(serialized(msg.get())), "180001020100000004000000590000000200000000000000");
}

TEST(HvsicdemuxRecord, SevenTuplesRoundTripAndAnEighthIsRefused)
{
    Msg msg = new_msg();
    // Each tuple takes a prefix of the same text: lengths run 0 to 5 for states 1 to 6 and 257 for
    // state 7, so the form is 4 + 7*8 + 15 + 257 = 332 bytes.
    const std::string name(256, 'n'); // with its NUL: the longest tuple
    for (int state = 1; state <= 7; state++) {
        const int len = state == 7 ? 257 : state - 1;
        ASSERT_EQ(sic_hvsicdemux_add_tuple(msg.get(), state, len, name.c_str()), 0) << state;
    }
    // Seven is the most a record holds, so an eighth is refused even with no data.
    EXPECT_EQ(sic_hvsicdemux_add_tuple(msg.get(), 8, 0, nullptr), -1);

    Msg back = new_msg();
    ASSERT_EQ(deserialize(serialized(msg.get()), back.get()), 0);
    SicHvsicdemuxTuple *tuple = nullptr;
    for (int state = 1; state <= 7; state++) {
        // get_next_tuple returns 1 while more tuples follow, 0 on the last one and -1 once all
        // have been read, moving tuple on at each call.
        EXPECT_EQ(sic_hvsicdemux_get_next_tuple(back.get(), &tuple), state < 7 ? 1 : 0);
        const int len = state == 7 ? 257 : state - 1;
        EXPECT_EQ(tuple->state, state);
        ASSERT_EQ(tuple->dlen, len);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(tuple->data), size_t(len)),
                  std::string(name.c_str(), size_t(len)));
    }
    EXPECT_EQ(sic_hvsicdemux_get_next_tuple(back.get(), &tuple), -1);
}

TEST(HvsicdemuxRecord, AddTupleRefusesBadInput)
{
    const unsigned char data[SIC_HVSICDEMUX_MAX_DATA + 1] = {};
    struct Case {
        int dlen;
        const void *data;
    } cases[] = {{-1, data}, {SIC_HVSICDEMUX_MAX_DATA + 1, data}, {4, nullptr}};
    Msg msg = new_msg();
    for (const Case &c : cases)
        EXPECT_EQ(sic_hvsicdemux_add_tuple(msg.get(), 1, c.dlen, c.data), -1) << c.dlen;
    EXPECT_EQ(sic_hvsicdemux_add_tuple(nullptr, 1, 0, nullptr), -1);
    // No refused call may leave a tuple or a length behind, so the record stays at its bare
    // header.
    EXPECT_EQ(msg->count, 0);
    EXPECT_EQ(msg->total_len, SIC_HVSICDEMUX_HEADER);
}

// A record made by hand whose form would reach the limit of one datagram.
TEST(HvsicdemuxRecord, SenderRefusesATotalOf4096)
{
    // The zeroed static buffer is large enough for either length the tuple is given below.
    static unsigned char data[SIC_HVSICDEMUX_MSG_MAX];
    SicHvsicdemuxMsg msg = {};
    msg.version = SIC_HVSICDEMUX_FORMAT;
    msg.count = 1;
    msg.tuples[0] = {17, SIC_HVSICDEMUX_MAX_DATA, data};
    Bytes buf(SIC_HVSICDEMUX_MSG_MAX);
    EXPECT_EQ(sic_hvsicdemux_uds_serial(SIC_HVSICDEMUX_SERIALIZE, buf.data(), int(buf.size()), &msg), 0);
    // Header plus tuple header plus this length is exactly SIC_HVSICDEMUX_MSG_MAX, which the
    // sender refuses: a form must stay below one datagram's maximum.
    msg.tuples[0].dlen = SIC_HVSICDEMUX_MSG_MAX - SIC_HVSICDEMUX_HEADER - SIC_HVSICDEMUX_TUPLE_HEADER;
    EXPECT_EQ(sic_hvsicdemux_uds_serial(SIC_HVSICDEMUX_SERIALIZE, buf.data(), int(buf.size()), &msg), -1);
    // A buffer too small for the form.
    msg.tuples[0].dlen = 4;
    // 4 header bytes, 8 tuple-header bytes and 4 data bytes need 16, one more than the 15 given.
    EXPECT_EQ(sic_hvsicdemux_uds_serial(SIC_HVSICDEMUX_SERIALIZE, buf.data(), 15, &msg), -1);
}

TEST(HvsicdemuxRecord, ReceiverRefusesFormsThatDoNotHoldTogether)
{
    // One tuple (state 17) of 257 bytes is the largest legal tuple.
    auto with_tuple = [](uint32_t dlen, size_t data_bytes) {
        // Header: a 16-bit total in host order, the format byte and the tuple count. total counts
        // the data actually appended, so dlen can be made to disagree with it.
        Bytes b(4, 0);
        const uint16_t total = uint16_t(4 + 8 + data_bytes);
        memcpy(b.data(), &total, 2);
        b[2] = 1;
        b[3] = 1;
        const int state = 17;
        b.insert(b.end(), reinterpret_cast<const unsigned char *>(&state),
                 reinterpret_cast<const unsigned char *>(&state) + 4);
        b.insert(b.end(), reinterpret_cast<const unsigned char *>(&dlen),
                 reinterpret_cast<const unsigned char *>(&dlen) + 4);
        b.insert(b.end(), data_bytes, 'x');
        return b;
    };
    Bytes over_total = with_tuple(SIC_HVSICDEMUX_MAX_DATA, SIC_HVSICDEMUX_MAX_DATA);
    // Only the total field changes, to one past the maximum; the rest of the form holds together.
    const uint16_t big = SIC_HVSICDEMUX_MSG_MAX + 1;
    memcpy(over_total.data(), &big, 2);
    Bytes eight_tuples = unhex("0400010800000000");
    Bytes short_header = unhex("040001");
    Bytes longer_than_received = with_tuple(4, 4);
    // The total field still counts 16 bytes, but only 15 remain.
    longer_than_received.pop_back();
    Bytes bad_version = unhex("04000200");

    struct Case {
        const char *what;
        Bytes bytes;
        int rc;
    } cases[] = {
        {"257 bytes", with_tuple(257, 257), 0},
        {"no tuple", unhex("04000100"), 0},
        {"258 bytes", with_tuple(258, 258), -1},
        {"negative length", with_tuple(uint32_t(-1), 0), -1},
        {"length beyond the bytes", with_tuple(8, 4), -1},
        {"bytes beyond the tuples", with_tuple(0, 4), -1},
        {"total above 4096", over_total, -1},
        {"total above what arrived", longer_than_received, -1},
        {"eight tuples", eight_tuples, -1},
        {"cut header", short_header, -1},
        // A header cut short whose length field says just as much.
        {"cut header that counts itself", unhex("030001"), -1},
        {"cut tuple header", unhex("0800010100000000"), -1},
        {"unknown format", bad_version, -1},
    };
    for (Case &c : cases) {
        Msg msg = new_msg();
        EXPECT_EQ(deserialize(c.bytes, msg.get()), c.rc) << c.what;
        // A refused form must leave the record empty, with nothing read into it.
        if (c.rc < 0) {
            EXPECT_EQ(msg->count, 0) << c.what;
            EXPECT_EQ(msg->total_len, SIC_HVSICDEMUX_HEADER) << c.what;
        }
    }
}

// The form is read within the bytes that arrived: a last tuple that claims
// more than they hold is refused for its length, before any byte past the
// end of the buffer (exactly the received length) is read.
TEST(HvsicdemuxRecord, ALastTupleLongerThanWhatArrivedIsRefusedForItsLength)
{
    const int state = 17;
    const uint32_t dlen = 257;
    const uint16_t total = 4 + 8 + 10;
    // The buffer is allocated at exactly the 22 received bytes (4 + 8 + 10), so any read past them
    // falls outside the allocation where a memory checker would catch it; dlen claims 257.
    std::unique_ptr<unsigned char[]> received(new unsigned char[total]);
    memcpy(received.get(), &total, 2);
    received[2] = SIC_HVSICDEMUX_FORMAT;
    received[3] = 1;
    memcpy(received.get() + 4, &state, 4);
    memcpy(received.get() + 8, &dlen, 4);
    memset(received.get() + 12, 'x', 10);
    Msg msg = new_msg();
    Lines lines;
    EXPECT_EQ(sic_hvsicdemux_uds_serial(SIC_HVSICDEMUX_DESERIALIZE, received.get(), total, msg.get()), -1);
    EXPECT_TRUE(lines.has("sic_hvsicdemux_uds_serial: dlen size error [257]"));
    EXPECT_EQ(msg->count, 0);
}

TEST(HvsicdemuxRecord, FreeClearsThePointer)
{
    SicHvsicdemuxMsg *msg = sic_hvsicdemux_uds_msg_data_init();
    ASSERT_EQ(sic_hvsicdemux_add_tuple(msg, 1, 1, "x"), 0);
    sic_hvsicdemux_uds_free(&msg);
    EXPECT_EQ(msg, nullptr);
    // A second free on the cleared pointer must do nothing.
    sic_hvsicdemux_uds_free(&msg);
}

} // namespace
