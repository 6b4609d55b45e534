/*
 * Tests EncodeFwset and DecodeFwset, which turn a set into a byte buffer and back and can resolve
 * sets through a namespace set. Helpers decode a byte vector, round-trip a set through encoding,
 * print sets for comparison, and capture the decoder's stderr message on failure. The tests cover
 * a worked example, round trips that keep texts, shared members and odd names, and namespace
 * references. They also cover sets the encoder refuses, malformed buffers with their messages, and
 * the decoder's limits of 63 nested sets and code trees 128 deep. Hand-made buffers follow the
 * layout used in nested: the code tree, four length bytes, then the bit stream.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/set/EncodeSet.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"

namespace {

using Bytes = std::vector<unsigned char>;

fwset *decode(const Bytes &b, fwset *names = nullptr)
{
    // The size is narrowed to int, the type DecodeFwset takes.
    return DecodeFwset(b.data(), static_cast<int>(b.size()), names);
}

// Encodes and decodes a set; returns the decoded set or null.
fwset *round_trip(fwset *s, fwset *names = nullptr)
{
    int len = 0;
    unsigned char *buf = EncodeFwset(s, &len, 0, names);
    // A null buffer means the encoder refused the set. The buffer is freed whether or not decoding
    // succeeds.
    if (!buf)
        return nullptr;
    fwset *back = DecodeFwset(buf, len, names);
    FreeEncodedSet(buf);
    return back;
}

std::string text(fwset *s)
{
    // The sio_swrite_ul text serves as the comparison form; a null set prints as "<null>".
    return s ? sio_swrite_ul(nullptr, 0, s) : "<null>";
}

// A decoding failure and the message it reported.
std::string decode_failure(const Bytes &b)
{
    testing::internal::CaptureStderr();
    fwset *s = decode(b);
    std::string err = testing::internal::GetCapturedStderr();
    // A buffer that does decode is released and reported as "<decoded>", which matches no expected
    // message.
    if (s) {
        fwset_destroy(s);
        return "<decoded>";
    }
    return err;
}

fwset *names_with(fwset *def)
{
    // Builds a namespace "ns" whose attribute "t" holds a list containing def.
    fwset *table = fwobj_newlist();
    fwobj_append(table, def);
    fwset *names = fwobj_new("ns");
    fwobj_putobj(names, "t", table);
    return names;
}

} // namespace

TEST(EncodeSet, WorkedExampleDecodesToItsSet)
{
    const Bytes example = {0x02, 0x61, 0x01, 0x02, 0x03, 0x0B, 0x01, 0x03,
                           0x0C, 0x01, 0x02, 0x00, 0x00, 0x00, 0x19, 0x00};
    fwset *s = decode(example);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->getname(), "a");
    // The worked example decodes to a set named "a" with no attributes.
    EXPECT_EQ(s->getnattr(), 0);
    fwset_destroy(s);

    // Encoding gives the same lengths: a 10-byte tree and 2 data bytes.
    fwset *a = fwobj_new("a");
    int len = 0;
    unsigned char *buf = EncodeFwset(a, &len, 0, nullptr);
    ASSERT_NE(buf, nullptr);
    // 16 bytes are the 10 tree bytes, the 4 length bytes and the 2 data bytes.
    EXPECT_EQ(len, 16);
    EXPECT_EQ(buf[len - 1], 0x00);
    FreeEncodedSet(buf);
    fwset_destroy(a);
}

TEST(EncodeSet, RoundTripsKeepTextSharingAndOddTokens)
{
    fwset *conf =
        sio_sread("(conf\n\t:name (\"my host\")\n\t:port (18184)\n\t:opts (opts\n\t\t:x (1)\n\t)\n)\n");
    fwset *odd = fwobj_new("odd\x01name");
    fwobj_put(odd, "", "empty attribute name");
    fwobj_put(odd, "k\x02\x03", "");
    odd->append(FwAtom("unnamed"), fwobj_new(""));
    fwset *big = fwobj_new("big");
    // 500 members share only 37 attribute names, k0 to k36, so names repeat.
    for (int i = 0; i < 500; ++i)
        fwobj_aappend(big, ("k" + std::to_string(i % 37)).c_str(), fwobj_new(std::to_string(i).c_str()));
    for (fwset *s : {conf, odd, big}) {
        fwset *back = round_trip(s);
        ASSERT_NE(back, nullptr) << text(s);
        // Both the printed text and fwobj_isequal must match the source.
        EXPECT_EQ(text(back), text(s));
        EXPECT_TRUE(fwobj_isequal(s, back));
        fwset_destroy(back);
        fwset_destroy(s);
    }

    fwset *p = fwobj_new("p");
    fwset *shared = fwobj_new("shared");
    fwobj_put(shared, "x", "1");
    fwobj_putobj(p, "a", shared);
    fwobj_aappend(p, "b", shared);
    fwobj_put(p, "_secret", "left out");
    fwset *back = round_trip(p);
    ASSERT_NE(back, nullptr);
    // The set held under two attributes comes back as one object, not two copies.
    EXPECT_EQ(back->get(0), back->get(1));
    // "_secret" starts with an underscore and is not encoded, which leaves two attributes.
    EXPECT_EQ(back->getnattr(), 2);
    fwset_destroy(back);
    fwset_destroy(p);
}

TEST(EncodeSet, DistinctSetsOfOneNameStayDistinct)
{
    fwset *p = sio_sread("(p\n\t:a (n\n\t\t:x (1)\n\t)\n\t:b (n\n\t\t:x (2)\n\t)\n)\n");
    ASSERT_NE(p, nullptr);
    // c refers to the same object as a. The decoder must keep a and b apart although both are
    // named "n", and must tie c to a, so back's third member has x = 1.
    fwobj_aappend(p, "c", p->get(0));
    fwset *back = round_trip(p);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(fwobj_get(back->get(2), "x"), "1");
    EXPECT_TRUE(fwobj_isequal(p, back));
    fwset_destroy(back);
    fwset_destroy(p);
}

TEST(EncodeSet, NamespaceSetsTravelAsNames)
{
    fwset *dflt = fwobj_new("dflt");
    fwobj_put(dflt, "x", "1");
    fwset *names = names_with(dflt);
    fwset *s = fwobj_new("s");
    fwobj_putobj(s, "d", dflt);
    fwset *back = round_trip(s, names);
    ASSERT_NE(back, nullptr);
    // With the namespace, the decoded member is the namespace's own dflt object.
    EXPECT_EQ(back->get(0), dflt);
    fwset_destroy(back);

    // Without the namespace the name decodes to a leaf, with a message.
    int len = 0;
    unsigned char *buf = EncodeFwset(s, &len, 0, names);
    ASSERT_NE(buf, nullptr);
    testing::internal::CaptureStderr();
    // Without the namespace, the decoder prints the scope error and leaves a leaf named dflt.
    back = DecodeFwset(buf, len, nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("DecodeFwSet:scope error <s::dflt> unfound"));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->get(0)->getname(), "dflt");
    EXPECT_EQ(back->get(0)->getnattr(), 0);
    FreeEncodedSet(buf);
    fwset_destroy(back);

    // The predefined set itself is a single token, which cannot be encoded.
    EXPECT_EQ(EncodeFwset(dflt, &len, 0, names), nullptr);
    // A buffer made by hand whose stream is just that name (tree: dflt = 0,
    // x = 1) gives the set with a hold of its own, which the caller releases.
    const Bytes just_name = {0x02, 'd', 'f', 'l', 't', 0x01, 'x', 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Decoding straight to a namespace set adds one hold, which fwset_destroy on the result gives
    // back.
    int holds = dflt->getcount();
    fwset *whole = decode(just_name, names);
    ASSERT_EQ(whole, dflt);
    ASSERT_EQ(dflt->getcount(), holds + 1);
    fwset_destroy(whole);
    EXPECT_EQ(dflt->getcount(), holds);
    fwset_destroy(s);
    fwset_destroy(names);
}

TEST(EncodeSet, SetsThatWouldDecodeDifferentlyAreNotEncoded)
{
    int len = 0;
    fwset *open_name = fwobj_new("\x01");
    // Names made of the control bytes "\x01" or "\x02" are refused, since they would not decode to
    // the same set.
    EXPECT_EQ(EncodeFwset(open_name, &len, 0, nullptr), nullptr);
    fwset *close_attr = fwobj_new("s");
    fwobj_put(close_attr, "\x02", "v");
    EXPECT_EQ(EncodeFwset(close_attr, &len, 0, nullptr), nullptr);
    fwset *deep = fwobj_new("d");
    fwset *cur = deep;
    // d with 64 levels under it is 65 sets deep, beyond the 63 the decoder accepts, so the encoder
    // refuses it.
    for (int i = 0; i < 64; ++i)
        cur = fwobj_getobj(cur, "a", 1);
    EXPECT_EQ(EncodeFwset(deep, &len, 0, nullptr), nullptr);
    for (fwset *s : {open_name, close_attr, deep})
        fwset_destroy(s);
}

TEST(EncodeSet, MalformedBuffersFailWithTheirMessages)
{
    const Bytes good = {0x02, 0x61, 0x01, 0x02, 0x03, 0x0B, 0x01, 0x03,
                        0x0C, 0x01, 0x02, 0x00, 0x00, 0x00, 0x19, 0x00};
    // Each variant changes the good buffer as its label in the table below says; the expected
    // messages are the decoder's own.
    Bytes beyond = good;
    beyond[10] = 0x03;
    Bytes huge = good; // T + 4 + D wraps in 32 bits
    huge[10] = huge[11] = huge[12] = huge[13] = 0xff;
    Bytes bad_escape = good;
    bad_escape[5] = 0x05;
    Bytes inner_nul = {0x02, 0x61, 0x03, 0x0A, 0x62, 0x01, 0x02, 0x03, 0x0B, 0x01,
                       0x03, 0x0C, 0x01, 0x02, 0x00, 0x00, 0x00, 0x19, 0x00};
    Bytes raw_nul = good;
    raw_nul[1] = 0x00;
    Bytes deep_tree(100004, 0x02);
    std::fill(deep_tree.end() - 4, deep_tree.end(), 0);
    Bytes unterminated = {0x02, 0x61, 0x62, 0x63, 0, 0, 0, 0};
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes no_close = {0x02, 0x61, 0x01, 0x02, 0x03, 0x0B, 0x01, 0x03,
                      0x0C, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01};

    struct {
        const char *what;
        const Bytes &bytes;
        const char *message;
    } cases[] = {
        {"3 bytes", Bytes{1, 2, 3}, "DecodeFwSet : buffer too short (3)"},
        {"data beyond end", beyond, "DecodeFwSet : buffer length checksum failed"},
        {"length wraps", huge, "DecodeFwSet : buffer length checksum failed"},
        {"illegal escape", bad_escape, "HuffmanLeaf: illegal string"},
        {"escaped NUL inside a token", inner_nul, "DecodeFwSet: Dictionary error"},
        {"raw NUL inside a token", raw_nul, "DecodeFwSet: Dictionary error"},
        {"tree too deep", deep_tree, "DecodeFwSet: Dictionary error"},
        {"unterminated name", unterminated, "DecodeFwSet: Dictionary error"},
        {"truncated data", truncated, "DecodeFwSet : buffer length checksum failed"},
        {"stream ends inside the set", no_close, "DecodeFwSet: premature end"},
    };
    for (const auto &c : cases)
        EXPECT_THAT(decode_failure(c.bytes), testing::HasSubstr(c.message)) << c.what;
    // A null buffer or a zero length gives null.
    EXPECT_EQ(DecodeFwset(nullptr, 5, nullptr), nullptr);
    EXPECT_EQ(DecodeFwset(good.data(), 0, nullptr), nullptr);
}

// The tree of the worked example (a = 0, OPEN = 10, CLOSE = 11) with a
// stream that opens sets named "a" nested `depth` deep, each under attribute "a".
static Bytes nested(int depth)
{
    Bytes b = {0x02, 0x61, 0x01, 0x02, 0x03, 0x0B, 0x01, 0x03, 0x0C, 0x01, 0, 0, 0, 0};
    std::vector<int> bits;
    // Only the outermost set goes without an attribute name; each later one is preceded by the bit
    // for "a".
    for (int i = 0; i < depth; ++i) {
        if (i > 0)
            bits.push_back(0);              // attribute name "a"
        bits.insert(bits.end(), {1, 0, 0}); // OPEN, name "a"
    }
    for (int i = 0; i < depth; ++i)
        bits.insert(bits.end(), {1, 1}); // CLOSE
    // This is one byte more than the bits need. Depth 1 gives 5 bits and (5 + 15) / 8 = 2 bytes,
    // as in the worked example. Depth 63 gives 189 + 62 + 126 = 377 bits and 49 bytes.
    size_t data = (bits.size() + 15) / 8;
    // The data length goes into the four bytes after the tree, lowest byte first.
    for (int i = 0; i < 4; ++i)
        b[10 + i] = static_cast<unsigned char>(data >> (8 * i));
    b.resize(14 + data, 0);
    // Bits are packed from the lowest bit of each byte upward.
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            b[14 + i / 8] |= static_cast<unsigned char>(1 << (i % 8));
    return b;
}

TEST(EncodeSet, DecoderRefusesNestingDeeperThan63Sets)
{
    fwset *ok = decode(nested(63));
    ASSERT_NE(ok, nullptr);
    fwset_destroy(ok);
    EXPECT_EQ(decode(nested(64)), nullptr);
    // 5000 levels are refused as well.
    EXPECT_EQ(decode(nested(5000)), nullptr);
}

// A well-formed code tree whose deepest leaves lie `depth` branches below the
// root: a comb of a = 0, OPEN = 10, CLOSE = 110 and filler tokens below,
// with the stream of the worked example (OPEN, "a", CLOSE).
static Bytes comb(int depth)
{
    Bytes b = {0x02, 'a', 0x01, 0x02, 0x03, 0x0B, 0x01, 0x02, 0x03, 0x0C, 0x01};
    // One filler token is added for each level from 3 to depth - 1, so comb(128) carries 125
    // fillers before "last".
    for (int i = 3; i < depth; ++i) {
        std::string filler = "f" + std::to_string(i);
        b.push_back(0x02);
        b.insert(b.end(), filler.begin(), filler.end());
        b.push_back(0x01);
    }
    b.insert(b.end(), {'l', 'a', 's', 't', 0x01});
    // The length and data bytes follow the tree as in the worked example.
    b.insert(b.end(), {0x02, 0x00, 0x00, 0x00, 0x19, 0x00});
    return b;
}

TEST(EncodeSet, DecoderRefusesCodeTreesDeeperThan128)
{
    fwset *ok = decode(comb(128));
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(ok->getname(), "a");
    fwset_destroy(ok);
    // One level deeper, 129, is refused with a dictionary error.
    EXPECT_THAT(decode_failure(comb(129)), testing::HasSubstr("DecodeFwSet: Dictionary error"));
}
