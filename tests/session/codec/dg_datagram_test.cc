// Datagram records: the header in wire order, fixed and growable bodies and
// the errors of appending, and the received-datagram setters.
#include <climits>
#include <cstdlib>

#include "dg_test_support.h"

namespace {

using DgDatagram = DgTest;

TEST_F(DgDatagram, HeaderIsKeptInWireOrder)
{
    char buffer[16];
    _NexalDatagram dg;
    ASSERT_EQ(dg_init(&dg, nullptr, 0x0402, buffer, sizeof buffer), 0);
    // With an empty body the header is a big-endian total length of 12 (the header alone), the
    // version bytes 1 and 1, the type 0x0402 in two bytes, then a zero session id.
    EXPECT_EQ(header_of(dg), (Bytes{0, 0, 0, 12, 1, 1, 0x04, 0x02, 0, 0, 0, 0}));
    ASSERT_EQ(dg_set_session_id(&dg, 0x01020304), 0);
    // The 'd' item adds 4 bytes and the 'c' item 1, so the total length goes from 12 to 17.
    ASSERT_EQ(dg_printf(&dg, "dc", 5, 'x'), 0);
    // The session id 0x01020304 lands in the last four header bytes, most significant byte first.
    EXPECT_EQ(header_of(dg), (Bytes{0, 0, 0, 17, 1, 1, 0x04, 0x02, 1, 2, 3, 4}));
    EXPECT_EQ(dg_get_header(&dg), dg.header);

    EXPECT_EQ(dg_get_datagram_type(&dg), 0x402);
    EXPECT_EQ(dg_get_session_id(&dg), 0x01020304u);
    EXPECT_EQ(dg_get_total_length(&dg), 17u);
    int first = 0, second = 0;
    ASSERT_EQ(dg_get_version(&dg, &first, &second), 0);
    // The two version bytes, 1 and 1, combine to 11.
    EXPECT_EQ(first * 10 + second, 11);
    ASSERT_EQ(dg_set_datagram_type(&dg, 0xFFFF), 0);
    EXPECT_EQ(dg_get_datagram_type(&dg), 0xFFFF) << "the type is unsigned 16-bit";
    // 0x10000 needs a seventeenth bit, so the setter refuses it.
    EXPECT_EQ(dg_set_datagram_type(&dg, 0x10000), -1);

    // On a null datagram the type getter gives -1 and the session id getter gives 0.
    EXPECT_EQ(dg_get_datagram_type(nullptr), -1);
    EXPECT_EQ(dg_get_session_id(nullptr), 0u);
}

TEST_F(DgDatagram, CreateWrapsACompleteBody)
{
    // The body is a big-endian int 9 followed by one byte 'z', so it is 5 bytes in all.
    char body[] = {0, 0, 0, 9, 'z'};
    _NexalDatagram dg;
    // The header counts the wrapped body: 12 + 5 = 17. The type 17 sits in the low type byte.
    ASSERT_EQ(dg_create(&dg, nullptr, 17, body, sizeof body), 0);
    EXPECT_EQ(header_of(dg), (Bytes{0, 0, 0, 17, 1, 1, 0, 17, 0, 0, 0, 0}));
    EXPECT_EQ(dg.capacity, 0);
    char *data = nullptr;
    int length = 0;
    ASSERT_EQ(dg_get_data(&dg, &data, &length), 0);
    // The data pointer is the caller's own array and not a copy of it.
    EXPECT_EQ(data, body);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(dg_get_data(&dg, nullptr, &length), -1);
    int32_t v = 0;
    ASSERT_EQ(dg_scanf(&dg, "d", &v), 0);
    EXPECT_EQ(v, 9);
    // The 4-byte int has been read, so only the 'z' byte is left.
    EXPECT_EQ(dg_get_remaining(&dg), 1);
    EXPECT_EQ(dg_printf(&dg, "c", 'q'), -1) << "a wrapped body is full";
    EXPECT_EQ(nexal_errno, NEXAL_ERR_DG_SHORT_WRITE);
}

// A full fixed datagram refuses the item that does not fit and keeps what
// was written, with the header's total length in step.
TEST_F(DgDatagram, FixedBodyRefusesWhatDoesNotFit)
{
    char buffer[8];
    _NexalDatagram dg;
    ASSERT_EQ(dg_init(&dg, nullptr, 0x402, buffer, sizeof buffer), 0);
    // The 8-byte buffer takes the first two ints and refuses the third, which would need bytes 9
    // to 12.
    EXPECT_EQ(dg_printf(&dg, "ddd", 1, 2, 3), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_DG_SHORT_WRITE);
    EXPECT_EQ(dg.length, 8);
    // 12 header bytes + 8 body bytes = 20.
    EXPECT_EQ(dg_get_total_length(&dg), 20u);
    EXPECT_EQ(body_of(dg), (Bytes{0, 0, 0, 1, 0, 0, 0, 2}));

    // A string whose length fits but whose bytes do not leaves its length.
    ASSERT_EQ(dg_init(&dg, nullptr, 0x402, buffer, 6), 0);
    // "ab" needs 4 length bytes and 3 bytes with its NUL, 7 in all. The 6-byte buffer takes the
    // length of 3 but not the bytes.
    EXPECT_EQ(dg_printf(&dg, "s", "ab"), -1);
    EXPECT_EQ(body_of(dg), (Bytes{0, 0, 0, 3}));
    // 12 + 4 = 16.
    EXPECT_EQ(dg_get_total_length(&dg), 16u);
}

TEST_F(DgDatagram, GrowableBodyGrowsByItsStep)
{
    collect_lines();
    _NexalDatagram dg;
    // The fourth argument is the starting size and the fifth the growth step; both are 4 here.
    ASSERT_EQ(dg_init_with_realloc(&dg, nullptr, 0x402, 4, 4), 0);
    EXPECT_EQ(body_of(dg), Bytes{});
    const char block[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_EQ(dg_printf(&dg, "db", 7, block, 10), 0);
    // The final capacity is 20, the first multiple of the step 4 that is at least the 18 bytes
    // written.
    EXPECT_EQ(dg.capacity, 20) << "4 bytes of int, then 4 of length and 10 of block, in steps of 4";
    EXPECT_EQ(dg.length, 18);
    // 12 header bytes + 18 body bytes = 30.
    EXPECT_EQ(dg_get_total_length(&dg), 30u);
    Bytes expected = {0, 0, 0, 7, 0, 0, 0, 10};
    expected.insert(expected.end(), block, block + 10);
    EXPECT_EQ(body_of(dg), expected);
    EXPECT_TRUE(wrote("CHECK_DG_ADD_LEN: dg len exceeded by 6 chars;reallocating dg with 4 more chars"));
    EXPECT_TRUE(wrote("CHECK_DG_ADD_LEN: dg len exceeded by 2 chars;reallocating dg with 4 more chars"));
    dg_destroy(&dg);
    // dg_destroy leaves the body pointer null.
    EXPECT_EQ(dg.body, nullptr);

    // A zero growth step is refused, and the line written names the cause.
    EXPECT_EQ(dg_init_with_realloc(&dg, nullptr, 0x402, 4, 0), -1);
    EXPECT_TRUE(wrote("dg_init_with_realloc: failed to initialize dg: zero realloc_len"));
    EXPECT_EQ(dg_init_with_realloc(&dg, nullptr, 0x402, 4, -4), -1);
    // A negative starting size is refused in the same way as a negative step.
    EXPECT_EQ(dg_init_with_realloc(&dg, nullptr, 0x402, -1, 4), -1);
}

// A body near the largest length an int counts cannot grow past it: the
// growth is refused before any size is computed that would wrap.
TEST_F(DgDatagram, GrowthNeverWrapsTheLength)
{
    _NexalDatagram dg;
    ASSERT_EQ(dg_init_with_realloc(&dg, nullptr, 0x402, 16, 16), 0);
    // The length and capacity are set by hand so that a 4-byte int would need INT_MAX + 2 bytes.
    dg.length = INT_MAX - 2;
    dg.capacity = INT_MAX - 2;
    EXPECT_EQ(dg_add_int(&dg, 1), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_DG_SHORT_WRITE);
    // The refusal changes neither field.
    EXPECT_EQ(dg.capacity, INT_MAX - 2);
    EXPECT_EQ(dg.length, INT_MAX - 2);
    dg_destroy(&dg);
}

TEST_F(DgDatagram, HeapRecordIsZeroed)
{
    _NexalDatagram *dg = dg_alloc();
    ASSERT_NE(dg, nullptr);
    EXPECT_EQ(dg->body, nullptr);
    EXPECT_EQ(dg->grow_step, 0);
    dg_free(dg);
    // dg_free accepts a null pointer.
    dg_free(nullptr);
}

// The receiving side takes a 12-byte header, then a body exactly as long as
// the header says.
TEST_F(DgDatagram, ReceivedHeaderAndBodyMustAgree)
{
    // The header gives a total length of 16, the version bytes 1 and 0, the type 0x0405 and the
    // session id 42.
    const uint8_t header[12] = {0, 0, 0, 16, 1, 0, 0x04, 0x05, 0, 0, 0, 42};
    char body[5] = {0, 0, 0, 3, 0};
    _NexalDatagram dg{};
    // Eleven bytes are one short of a header and are refused.
    EXPECT_EQ(dg_set_header(&dg, header, 11), -1);
    ASSERT_EQ(dg_set_header(&dg, header, 12), 0);
    EXPECT_EQ(dg_get_total_length(&dg), 16u);
    EXPECT_EQ(dg_get_session_id(&dg), 42u);
    int first = 0, second = 0;
    dg_get_version(&dg, &first, &second);
    EXPECT_EQ(second, 0);
    // 16 - 12 leaves room for exactly 4 body bytes.
    EXPECT_EQ(dg_set_received_body(&dg, body, 5), -1) << "the header says 4 body bytes";
    ASSERT_EQ(dg_set_received_body(&dg, body, 4), 0);
    int32_t v = 0;
    ASSERT_EQ(dg_scanf(&dg, "d", &v), 0);
    EXPECT_EQ(v, 3);

    // A total length of 12 announces an empty body.
    const uint8_t empty[12] = {0, 0, 0, 12, 1, 1, 0, 15, 0, 0, 0, 0};
    ASSERT_EQ(dg_set_header(&dg, empty, 12), 0);
    // A null body of length 0 matches that header.
    ASSERT_EQ(dg_set_received_body(&dg, nullptr, 0), 0);
    EXPECT_EQ(dg_get_remaining(&dg), 0);

    _NexalDatagram owned;
    ASSERT_EQ(dg_init_with_realloc(&owned, nullptr, 0, 4, 4), 0);
    EXPECT_EQ(dg_set_received_body(&owned, nullptr, 0), -1) << "an owned body would be lost";
    dg_destroy(&owned);
}

} // namespace
