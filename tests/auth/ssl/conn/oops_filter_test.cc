// The replay filter in front of a source that stands for the socket: held
// bytes come first, then the source's; the controls by sequence.
#include "auth/ssl/conn/hvxssl_oops.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One operation on the filter and what it must give.
struct Op {
    // Kind picks the BIO call the sequence loop makes; fields a kind does not use keep their
    // defaults.
    enum Kind { Push, Read, Reset, Pending, Eof, Seek, Tell } kind;
    std::string data; // Push: the bytes handed over
    int size = 0;     // Read: the size asked
    long result = 0;  // the call's result
    std::string got;  // Read: the bytes returned
    // Read only: whether the filter must leave both the retry and the should-read flags set after
    // the read.
    bool retry = false;
};

// The helpers fill the aggregate in field order, so each row of a sequence stays one short call.
Op push_op(const std::string &bytes, long result)
{
    return {Op::Push, bytes, 0, result, "", false};
}
Op read_op(int size, long result, const std::string &got = "", bool retry = false)
{
    return {Op::Read, "", size, result, got, retry};
}
Op ctl_op(Op::Kind kind, long result)
{
    return {kind, "", 0, result, "", false};
}

struct Sequence {
    const char *name;
    std::vector<Op> ops;
};

// The source's whole contents: six bytes, since the memory source below is made with length -1 and
// so takes the string's length.
const char kSocket[] = "SOCKET";

// The filter owns what it is handed (close flag 1), as the connection sets
// it: a buffer freed twice or never shows under the sanitizers.
long push(BIO *filter, const std::string &bytes)
{
    // An empty string hands over a null pointer with length 0, which the "nothing handed over"
    // sequence expects to be accepted.
    void *copy = bytes.empty() ? nullptr : malloc(bytes.size());
    if (copy)
        memcpy(copy, bytes.data(), bytes.size());
    long rc = BIO_ctrl(filter, HVXSSL_OOPS_CTRL_PUSH, static_cast<long>(bytes.size()), copy);
    // A nonzero result means the filter refused and took nothing, so the copy is freed here; on 0
    // the filter owns it and frees it itself.
    if (rc != 0)
        free(copy);
    return rc;
}

TEST(OopsFilter, SequencesGiveHeldBytesFirstThenTheSocket)
{
    // Traces: "hello" read 3 gives "hel"; read 10 gives only the 2 held bytes left ("lo") with the
    // retry flags set; the next read 10 falls through to the source's 6 bytes. After all 7 held
    // bytes are read, pending gives the source's 6 unread bytes. Reset is refused once the held
    // bytes are all taken.
    const Sequence sequences[] = {
        {"held bytes in two reads, then the socket",
         {push_op("hello", 0), read_op(3, 3, "hel"), read_op(10, 2, "lo", true), read_op(10, 6, kSocket)}},
        {"a second hand-over is refused while bytes remain",
         {push_op("abc", 0), push_op("x", -1), read_op(10, 3, "abc", true)}},
        {"a hand-over after the last held byte is taken",
         {push_op("ab", 0), read_op(2, 2, "ab"), push_op("cd", 0), read_op(2, 2, "cd")}},
        {"pending counts held bytes without asking the socket",
         {push_op("1234567", 0), ctl_op(Op::Pending, 7), read_op(7, 7, "1234567"), ctl_op(Op::Pending, 6)}},
        {"reset goes back to the first held byte",
         {push_op("abcdef", 0), read_op(4, 4, "abcd"), ctl_op(Op::Reset, 0), ctl_op(Op::Pending, 6),
          read_op(10, 6, "abcdef", true), ctl_op(Op::Reset, -1)}},
        {"end of file only while bytes are held",
         {push_op("ab", 0), ctl_op(Op::Eof, 1), read_op(2, 2, "ab"), ctl_op(Op::Eof, 0)}},
        {"seek and tell are refused", {push_op("ab", 0), ctl_op(Op::Seek, -1), ctl_op(Op::Tell, -1)}},
        {"nothing handed over reads the socket", {push_op("", 0), read_op(64, 6, kSocket)}},
        {"a read of nothing is refused", {push_op("ab", 0), read_op(0, -1)}},
    };
    for (const Sequence &seq : sequences) {
        SCOPED_TRACE(seq.name);
        BIO *filter = BIO_new(BIO_f_oops());
        ASSERT_NE(filter, nullptr);
        // A new filter starts with the close flag set, so it frees the buffers it is handed.
        EXPECT_EQ(BIO_get_close(filter), BIO_CLOSE);
        // BIO_push chains the source behind the filter, so reads fall through to it once nothing
        // is held; BIO_free_all below frees both.
        BIO_push(filter, BIO_new_mem_buf(kSocket, -1));
        for (size_t i = 0; i < seq.ops.size(); ++i) {
            const Op &op = seq.ops[i];
            SCOPED_TRACE(i);
            switch (op.kind) {
            case Op::Push:
                EXPECT_EQ(push(filter, op.data), op.result);
                break;
            case Op::Read: {
                // The extra byte keeps the vector non-empty when size is 0; a size-0 read is
                // passed a null buffer, so only the refusal is checked.
                std::vector<char> buf(static_cast<size_t>(op.size) + 1);
                int n = BIO_read(filter, op.size ? buf.data() : nullptr, op.size);
                EXPECT_EQ(n, op.result);
                // Bytes are compared only on a positive count: a refused read returns -1 and
                // leaves the buffer unspecified.
                if (n > 0) {
                    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(n)), op.got);
                }
                // Retry is expected only for a short read that emptied the held bytes: "abc" read
                // with size 10 gives 3 and sets it, while "ab" read with size 2 gives 2 and does
                // not.
                EXPECT_EQ(BIO_should_retry(filter) != 0 && BIO_should_read(filter) != 0, op.retry);
                break;
            }
            case Op::Reset:
                EXPECT_EQ(BIO_reset(filter), op.result);
                break;
            case Op::Pending:
                EXPECT_EQ(static_cast<long>(BIO_pending(filter)), op.result);
                break;
            case Op::Eof:
                EXPECT_EQ(BIO_eof(filter), op.result);
                break;
            case Op::Seek:
                EXPECT_EQ(BIO_seek(filter, 0), op.result);
                break;
            case Op::Tell:
                EXPECT_EQ(BIO_tell(filter), op.result);
                break;
            }
        }
        // Frees the filter and the source together; a filter still holding a buffer frees it,
        // because its close flag is set.
        BIO_free_all(filter);
    }
}

TEST(OopsFilter, BufferNotOwnedStaysWithTheCaller)
{
    char held[] = "kept";
    BIO *filter = BIO_new(BIO_f_oops());
    ASSERT_NE(filter, nullptr);
    // With BIO_NOCLOSE the filter must leave the handed-over buffer to its owner.
    BIO_set_close(filter, BIO_NOCLOSE);
    EXPECT_EQ(BIO_get_close(filter), BIO_NOCLOSE);
    // Four bytes of a stack array, the terminator left out, handed over directly with no heap
    // copy.
    ASSERT_EQ(BIO_ctrl(filter, HVXSSL_OOPS_CTRL_PUSH, 4, held), 0);
    // Freed with bytes still held: a filter that freed them anyway would
    // free a stack buffer.
    BIO_free(filter);
    EXPECT_STREQ(held, "kept");
}

TEST(OopsFilter, WritesPassToTheNextObject)
{
    BIO *filter = BIO_new(BIO_f_oops());
    BIO *sink = BIO_new(BIO_s_mem());
    ASSERT_TRUE(filter && sink);
    // A writable memory sink as the next object, so what the filter passes on can be read back.
    BIO_push(filter, sink);
    // Held bytes serve reads only; the write below must not be mixed with them.
    ASSERT_EQ(push(filter, "held"), 0);
    EXPECT_EQ(BIO_write(filter, "out", 3), 3);
    char *data = nullptr;
    // BIO_get_mem_data returns the length and points data into the sink's own buffer, valid until
    // the chain is freed.
    long len = BIO_get_mem_data(sink, &data);
    EXPECT_EQ(std::string(data, static_cast<size_t>(len)), "out");
    BIO_free_all(filter);
}

} // namespace
