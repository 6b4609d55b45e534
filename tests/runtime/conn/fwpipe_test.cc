// The byte pipe: page-sized blocks, exact fills, draining and the end mark.
#include <gtest/gtest.h>

#include <string>

#include "runtime/conn/fwpipe.h"

namespace {

// The first write of 5000 bytes gets one block of capacity 8180, so the 3180 bytes of the second
// write fill it exactly and add no block.
TEST(Fwpipe, BlocksAreSizedInPagesForWhatDoesNotFit)
{
    fwpipe *p = fwpipe_create();
    std::string bytes(8181, 'x');
    // A repeating alphabet, unlike a single letter, makes bytes copied out of order fail the final
    // comparison.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char('a' + i % 26);

    ASSERT_EQ(fwpipe_write(p, bytes.data(), 5000), 0);
    ASSERT_NE(p->first, nullptr);
    EXPECT_EQ(p->first->capacity, 8180u);
    ASSERT_EQ(fwpipe_write(p, bytes.data() + 5000, 3180), 0);
    EXPECT_EQ(p->first, p->last) << "3180 more fill the block exactly";
    ASSERT_EQ(fwpipe_write(p, bytes.data() + 8180, 1), 0);
    // A copy: the block is packed, so a reference to its member (which the
    // assertion would take) could be misaligned.
    const fwpipe_block *second = p->first->next;
    ASSERT_NE(second, nullptr);
    // The one byte past the full block opens a second block of capacity 4084, smaller than the
    // first.
    EXPECT_EQ(p->last->capacity, 4084u);
    EXPECT_EQ(fwpipe_len(p), 8181);
    // A zero-length write succeeds and adds nothing.
    EXPECT_EQ(fwpipe_write(p, "", 0), 0);

    std::string out(9000, '\0');
    EXPECT_EQ(fwpipe_read(p, out.data(), 100), 100);
    // A read larger than the contents returns what is left: 8181 - 100 = 8081.
    EXPECT_EQ(fwpipe_read(p, out.data() + 100, 9000), 8081);
    out.resize(8181);
    EXPECT_EQ(out, bytes);
    EXPECT_TRUE(p->first == p->last && p->first->next == nullptr) << "every full block is freed";
    EXPECT_EQ(fwpipe_read(p, out.data(), 1), 0);
    // Once closed, the drained pipe reports a length of 1, so the end mark counts in the length.
    EXPECT_EQ(fwpipe_len(fwpipe_close(p)), 1);
    fwpipe_destroy(p);
}

// The 8180 a's fill one block and "bcd" starts a second; a read of 8182 crosses into it, ending
// with "aabc", and leaves only 'd'.
TEST(Fwpipe, ReadsCrossBlocksAndKeepTheRest)
{
    fwpipe *p = fwpipe_create();
    std::string a(8180, 'a');
    ASSERT_EQ(fwpipe_write(p, a.data(), int(a.size())), 0);
    ASSERT_EQ(fwpipe_write(p, "bcd", 3), 0);
    char buf[8182] = {};
    EXPECT_EQ(fwpipe_read(p, buf, 8182), 8182);
    EXPECT_EQ(std::string(buf + 8178, 4), "aabc");
    EXPECT_EQ(fwpipe_len(p), 1);
    EXPECT_EQ(fwpipe_read(p, buf, 10), 1);
    EXPECT_EQ(buf[0], 'd');
    fwpipe_destroy(p);
}

} // namespace
