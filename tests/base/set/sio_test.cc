/*
 * Checks the text form of sets: sio_swrite and its variants turn a set into parenthesised text,
 * and sio_sread and sio_read parse that text back. Each test compares exact texts, sizes, error
 * messages and codes. Writers fill a caller buffer, or a per-thread buffer when the buffer is
 * null, and later writes reuse that per-thread buffer. The file name, the no-scope handler and the
 * discard observer are global settings, so the fixture clears all three after every test.
 * sio_errors and sio_errno report on the last read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/internal/sio_state.h"
#include "base/set/set_test_support.h"
#include "base/set/sio.h"

namespace {

// The set named conf with a text, a number and a nested set.
fwset *make_conf()
{
    // kConfText is this set's written form, so the order of these puts fixes the order of the
    // text's lines.
    fwset *conf = fwobj_new("conf");
    fwobj_put(conf, "name", "my host");
    fwobj_put(conf, "port", "18184");
    fwset *opts = fwobj_new("opts");
    fwobj_put(opts, "x", "1");
    fwobj_putobj(conf, "opts", opts);
    return conf;
}

// The exact text sio_swrite gives for make_conf: one tab per nesting level, each attribute as a
// colon, its name and a parenthesised value, a word with a space quoted, and each set's closing
// parenthesis on its own line.
const char kConfText[] = "(conf\n"
                         "\t:name (\"my host\")\n"
                         "\t:port (18184)\n"
                         "\t:opts (opts\n"
                         "\t\t:x (1)\n"
                         "\t)\n"
                         ")\n";

// A null buffer with size 0 selects the per-thread buffer. A null result, as for a set nested too
// deep, becomes <null> so that the comparison fails with a readable value instead of building a
// string from null.
std::string sio_text(fwset *s)
{
    const char *t = sio_swrite(nullptr, 0, s);
    return t ? t : "<null>";
}

// Reads a text and returns the first error message (or "" when it succeeded).
std::string read_error(const char *text)
{
    // A successful read has no message, so the set is released and the empty string returned.
    fwset *s = sio_sread(text);
    if (s) {
        fwset_destroy(s);
        return "";
    }
    // The error list is read as a null-terminated array of texts; a failure that leaves no list
    // gives <no message>.
    char **errs = sio_errors();
    return errs && errs[0] ? errs[0] : "<no message>";
}

class SioTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        sio_setfile(nullptr);
        sio_noscope_set(0);
        // A leftover observer would make later reads and writes call observe_discard, whose
        // globals belong to a single test.
        sio__discard_observer = nullptr;
    }
};

TEST_F(SioTest, ConfigurationSetHasItsExactTextAndSize)
{
    fwset *conf = make_conf();
    EXPECT_EQ(sio_text(conf), kConfText);
    EXPECT_EQ(fwsetsize(conf), 132);
    fwset *back = sio_sread(kConfText);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(sio_text(back), kConfText);
    EXPECT_STREQ(fwobj_get(back, "name"), "my host");
    // Reading back gives a new set, so it is compared with the original by content through
    // fwobj_isequal.
    EXPECT_TRUE(fwobj_isequal(conf, back));
    fwset_destroy(back);
    fwset_destroy(conf);
}

TEST_F(SioTest, WordsAreBareOrQuotedWithQuotesTurnedIntoApostrophes)
{
    struct Case {
        const char *name;
        const char *value;
        const char *text;
    } cases[] = {
        {"k", "a.b_c-d@e!9", "(s\n\t:k (a.b_c-d@e!9)\n)\n"},
        {"k", "two words", "(s\n\t:k (\"two words\")\n)\n"},
        {"k", "say \"hi\"", "(s\n\t:k (\"say 'hi'\")\n)\n"},
        {"k k", "v", "(s\n\t:\"k k\" (v)\n)\n"},
        {"", "v", "(s\n\t: (v)\n)\n"},
        {"k", "", "(s\n\t:k ()\n)\n"},
    };
    for (const Case &c : cases) {
        fwset *s = fwobj_new("s");
        // append with leaf puts the name and value in exactly as given, so empty names and names
        // with spaces reach the writer.
        s->append(FwAtom(c.name), leaf(c.value));
        EXPECT_EQ(sio_text(s), c.text) << c.value;
        fwset *back = sio_sread(c.text);
        ASSERT_NE(back, nullptr) << c.text;
        EXPECT_STREQ(back->getattrname(0), c.name);
        // The writer turns each double quote into an apostrophe, so the expected read-back value
        // has the same substitution; e.g. say "hi" comes back as say 'hi'.
        std::string expect = c.value;
        for (char &ch : expect)
            if (ch == '"')
                ch = '\'';
        EXPECT_EQ(back->get(0)->getname(), expect);
        fwset_destroy(back);
        fwset_destroy(s);
    }
}

TEST_F(SioTest, UnderscoreAttributesAreWrittenOnlyByTheUlWriters)
{
    fwset *s = fwobj_new("s");
    // _hidden is skipped by sio_swrite but kept by sio_swrite_ul, as the two expected texts show.
    fwobj_put(s, "_hidden", "1");
    fwobj_put(s, "shown", "2");
    EXPECT_EQ(sio_text(s), "(s\n\t:shown (2)\n)\n");
    EXPECT_STREQ(sio_swrite_ul(nullptr, 0, s), "(s\n\t:_hidden (1)\n\t:shown (2)\n)\n");
    fwset_destroy(s);
}

// Every size around the fit is tried in a buffer of exactly that size
// followed by one guard byte that no write may reach.
TEST_F(SioTest, CallerBufferHoldsATextOfAtMostSizeMinusTwo)
{
    fwset *bare = leaf("abc");
    fwset *quoted = leaf("a b");
    fwset *nested = fwobj_new("s");
    fwobj_put(nested, "k", "v w");
    for (fwset *s : {bare, quoted, nested}) {
        std::string text = sio_text(s);
        // A write fits only from text length plus 2. For a 10-byte text, sizes 0 to 11 give null
        // and sizes 12 and 13 return the text.
        for (size_t size = 0; size <= text.size() + 3; ++size) {
            // The extra byte past the size the writer is told holds G and must still hold G after
            // the call, whether the write fitted or not.
            std::vector<char> buf(size + 1, 'G');
            const char *got = sio_swrite(buf.data(), static_cast<int>(size), s);
            if (size >= text.size() + 2)
                EXPECT_STREQ(got, text.c_str()) << size;
            else
                EXPECT_EQ(got, nullptr) << text << " in " << size;
            EXPECT_EQ(buf[size], 'G') << text << " in " << size;
        }
    }
    // A null set gives the empty text, which needs one byte.
    char buf[2] = {'G', 'G'};
    // Size 0 cannot hold even the terminator, so a null set fails there and succeeds with size 1.
    EXPECT_EQ(sio_swrite(buf, 0, nullptr), nullptr);
    EXPECT_EQ(buf[0], 'G');
    EXPECT_STREQ(sio_swrite(buf, 1, nullptr), "");
    EXPECT_EQ(buf[1], 'G');
    // A negative size fails, and sio_strdump reports a buffer that is too small as -1.
    EXPECT_EQ(sio_swrite(buf, -3, bare), nullptr);
    EXPECT_EQ(sio_strdump(buf, 2, bare, nullptr), -1);
    for (fwset *s : {bare, quoted, nested})
        fwset_destroy(s);
}

TEST_F(SioTest, PerThreadBufferGrowsForLongTexts)
{
    fwset *s = fwobj_new("big");
    std::string expect = "(big\n";
    // Three hundred repeated k attributes of about 15 bytes each give a text of several kilobytes,
    // and all of it must come back from the per-thread buffer.
    for (int i = 0; i < 300; ++i) {
        std::string v = "value" + std::to_string(i);
        fwobj_aappend(s, "k", leaf(v.c_str()));
        expect += "\t:k (" + v + ")\n";
    }
    expect += ")\n";
    EXPECT_EQ(sio_text(s), expect);
    fwset_destroy(s);
}

TEST_F(SioTest, SharedSetIsWrittenOnceAndReadBackShared)
{
    fwset *p = fwobj_new("p");
    fwset *v = leaf("v");
    // One set object sits under two names. The writer gives it in full the first time and as the
    // bare name v the second time. The reader links that name to the set it has already read, so
    // both attributes hold one object, and that object's count is 2.
    p->append(FwAtom("a"), v);
    p->append(FwAtom("b"), v);
    const char text[] = "(p\n\t:a (v)\n\t:b v\n)\n";
    EXPECT_EQ(sio_text(p), text);
    fwset *back = sio_sread(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->get(0), back->get(1));
    EXPECT_EQ(back->get(0)->getcount(), 2);
    fwset_destroy(back);
    fwset_destroy(p);
}

// Two distinct sets of one name: a later reference to the first would be
// read as the second, so the first is written in full again.
TEST_F(SioTest, DistinctSetsOfOneNameNeverMergeOnReading)
{
    fwset *p = fwobj_new("p");
    fwset *first = fwobj_new("n");
    fwobj_put(first, "x", "1");
    fwset *second = fwobj_new("n");
    fwobj_put(second, "x", "2");
    p->append(FwAtom("a"), first);
    p->append(FwAtom("b"), second);
    p->append(FwAtom("c"), first);
    p->append(FwAtom("d"), second);
    p->append(FwAtom("e"), second);
    const char text[] = "(p\n\t:a (n\n\t\t:x (1)\n\t)\n\t:b (n\n\t\t:x (2)\n\t)\n"
                        "\t:c (n\n\t\t:x (1)\n\t)\n\t:d (n\n\t\t:x (2)\n\t)\n\t:e n\n)\n";
    EXPECT_EQ(sio_text(p), text);
    fwset *back = sio_sread(text);
    ASSERT_NE(back, nullptr);
    // Attribute c reads back with x 1 because the first set was written in full again. A bare name
    // resolves to the latest set read under that name, so e shares d's object.
    EXPECT_STREQ(fwobj_get(back->get(2), "x"), "1");
    EXPECT_STREQ(fwobj_get(back->get(3), "x"), "2");
    EXPECT_EQ(back->get(3), back->get(4));
    EXPECT_TRUE(fwobj_isequal(p, back));

    // The old-style writer recognises sets by name alone.
    EXPECT_STREQ(sio_swrite_old(nullptr, 0, p),
                 "(p\n\t:a (n\n\t\t:x (1)\n\t)\n\t:b n\n\t:c n\n\t:d n\n\t:e n\n)\n");
    fwset_destroy(back);
    fwset_destroy(p);
}

TEST_F(SioTest, ReadErrorsCarryTheirExactMessages)
{
    struct Case {
        const char *text;
        const char *message;
        int code;
    } cases[] = {
        {"(conf\n\t:port 18184\n)\n", "ERROR: Cannot use <conf::18184>: Not in Scope\n", 4},
        {"(conf abc)", "ERROR: Bad format at name <abc>: Syntax Error\n", 2},
        {"( abc)", "ERROR: Bad format at name <abc>: Syntax Error\n", 2},
        {"(conf\n\t:a (1)\n", "ERROR: Cannot get attribute name: Unexpected EOF\n", 1},
        {"(conf\n\t:a", "ERROR: Cannot get name: Unexpected EOF\n", 1},
        {"(conf\n\t:a ", "ERROR: Cannot get name: Unexpected EOF\n", 1},
    };
    // The cases fail in different ways: a bare reference to a name not defined earlier, a stray
    // word where an attribute is expected, and input that ends before an attribute name or a
    // value. sio_errno gives each case's code.
    for (const Case &c : cases) {
        EXPECT_EQ(read_error(c.text), c.message) << c.text;
        EXPECT_EQ(sio_errno(), c.code) << c.text;
    }
    // Empty input gives no set and leaves no error list; null input also gives no set.
    EXPECT_EQ(sio_sread(""), nullptr);
    EXPECT_EQ(sio_errors(), nullptr);
    EXPECT_EQ(sio_sread(nullptr), nullptr);
}

TEST_F(SioTest, MessagesArePrefixedWithFileAndLine)
{
    sio_setfile("x.C");
    EXPECT_EQ(read_error("# header\n(conf\n\t:d dflt\n)\n"),
              "\"x.C\", line 3: ERROR: Cannot use <conf::dflt>: Not in Scope\n");
    // An over-long file name is cut; the message still ends with its code.
    std::string long_name(5000, 'f');
    sio_setfile(long_name.c_str());
    std::string msg = read_error("(conf\n\t:d dflt\n)\n");
    // The cut message stays within 1846 bytes plus the suffix, and it still opens with the quoted
    // name.
    EXPECT_LE(msg.size(), 1846u + strlen(": Not in Scope\n"));
    EXPECT_EQ(msg.substr(0, 3), "\"ff");
    EXPECT_EQ(msg.substr(msg.size() - 15), ": Not in Scope\n");
}

TEST_F(SioTest, ReaderSkipsCommentsBlanksAndTheFFByte)
{
    // A leading comment line, a tab, a 0xff byte, a comment after an attribute and a final comment
    // with no newline are all skipped. A closing parenthesis right after a value ends the set.
    fwset *s = sio_sread("# lead\n(s\t\xff\n :a (1) # note\n\t:b (2))# last line without newline");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(fwobj_get(s, "a"), "1");
    EXPECT_STREQ(fwobj_get(s, "b"), "2");
    fwset_destroy(s);
}

TEST_F(SioTest, NoScopeHandlerLeavesReferencesOutAndCapsTheList)
{
    // With the handler on, an unresolved reference is left out of the set and its name is added to
    // the error list, and the read does not fail.
    sio_noscope_set(1);
    std::string text = "(s\n";
    // Each u0 after the first adds no entry, so the list holds u0, u1, u2 and so on in order.
    // After 31 names it ends with one Too many errors line and a null.
    for (int i = 0; i < 40; ++i)
        text += "\t:r u" + std::to_string(i) + "\n\t:again u0\n";
    text += "\t:k (v)\n)\n";
    fwset *s = sio_sread(text.c_str());
    ASSERT_NE(s, nullptr);
    // Only k remains, since every reference attribute was left out.
    EXPECT_EQ(s->getnattr(), 1);
    char **errs = sio_errors();
    ASSERT_NE(errs, nullptr);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(std::string(errs[i]), "u" + std::to_string(i) + "\n");
    EXPECT_STREQ(errs[31], "Too many errors...\n");
    EXPECT_EQ(errs[32], nullptr);
    fwset_destroy(s);
}

TEST_F(SioTest, NestingDeeperThan63SetsFailsBothWays)
{
    std::string deep;
    // 64 nested sets around the innermost value go past the 63 levels the reader accepts, so the
    // read fails.
    for (int i = 0; i < 64; ++i)
        deep += "(s :a ";
    deep += "(v)";
    for (int i = 0; i < 64; ++i)
        deep += ")";
    EXPECT_EQ(sio_sread(deep.c_str()), nullptr);

    fwset *top = fwobj_new("s");
    fwset *cur = top;
    // Here fwobj_getobj creates each missing child, building a chain 64 sets below top, and the
    // writer refuses it with null.
    for (int i = 0; i < 64; ++i)
        cur = fwobj_getobj(cur, "a", 1);
    EXPECT_EQ(sio_swrite(nullptr, 0, top), nullptr);
    fwset_destroy(top);
}

TEST_F(SioTest, StreamWriterAndReaderRoundTrip)
{
    fwset *conf = make_conf();
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    // sio_dump and sio_write each write the set, so the file holds it twice; sio_read returns the
    // first copy, which must equal conf.
    EXPECT_EQ(sio_dump(fp, conf, nullptr), 0);
    EXPECT_EQ(sio_write(fp, conf), 0);
    rewind(fp);
    fwset *first = sio_read(fp);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(fwobj_isequal(conf, first));
    fclose(fp);
    fwset_destroy(first);
    fwset_destroy(conf);
}

TEST_F(SioTest, NamespaceSetsAreWrittenAndReadAsBareNames)
{
    // The namespace is a set whose attribute t lists dflt. With it, sio_swritex writes dflt as its
    // bare name, and sio_sreadx resolves that name to the very same object, not a copy.
    fwset *dflt = fwobj_new("dflt");
    fwobj_put(dflt, "x", "1");
    fwset *table = fwobj_newlist();
    fwobj_append(table, dflt);
    fwset *names = fwobj_new("ns");
    fwobj_putobj(names, "t", table);

    fwset *s = fwobj_new("s");
    fwobj_putobj(s, "d", dflt);
    EXPECT_STREQ(sio_swritex(nullptr, 0, s, names), "(s\n\t:d dflt\n)\n");
    fwset *back = sio_sreadx("(s\n\t:d dflt\n)\n", names);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->get(0), dflt);

    // An input that is just a predefined name gives that set with a hold of
    // its own: the caller releases it like a new set, and the namespace keeps it.
    int holds = dflt->getcount();
    fwset *whole = sio_sreadx("dflt", names);
    ASSERT_EQ(whole, dflt);
    ASSERT_EQ(dflt->getcount(), holds + 1);
    // Releasing the returned set drops only the hold the read added.
    fwset_destroy(whole);
    EXPECT_EQ(dflt->getcount(), holds);
    fwset_destroy(back);
    fwset_destroy(s);
    fwset_destroy(names);
}

// A secure value is wiped from the per-thread buffer once the next text
// is written there.
TEST_F(SioTest, SecureValueDoesNotLingerInTheWriterBuffer)
{
    // The second, shorter write reuses the same per-thread buffer. The bytes past its end, up to
    // the first text's length, must not keep the secure value.
    fwset *s = fwobj_new("s");
    fwobj_put_secure(s, "key", "hunter2-secret-value");
    char *first = sio_swrite(nullptr, 0, s);
    ASSERT_NE(first, nullptr);
    size_t len = strlen(first);
    std::vector<char> old(first, first + len);
    fwset *small = leaf("x");
    char *second = sio_swrite(nullptr, 0, small);
    ASSERT_EQ(second, first);
    std::string rest(second + strlen(second), second + len);
    EXPECT_EQ(rest.find("hunter2"), std::string::npos);
    fwset_destroy(small);
    fwset_destroy(s);
}

const char kSecret[] = "hunter2-secret";
int g_discarded;
bool g_secret_left;

// Called with each buffer that is given up. It counts the buffers and notes whether any still
// holds kSecret, so a case passes only if at least one buffer was given up and none kept the
// secret.
void observe_discard(const void *buf, size_t len)
{
    ++g_discarded;
    if (memmem(buf, len, kSecret, sizeof kSecret - 1))
        g_secret_left = true;
}

// Every buffer that held a secure value is wiped before it is given up: the
// writer's buffers as they grow and at thread end, its copies of quoted
// words for a stream (local and, for a long word, on the heap), the reader's
// word buffers (local and grown) and its block buffer for a stream. The long
// value makes every buffer grow after a secret went in and puts the last
// secret into the stream reader's second block.
TEST_F(SioTest, BuffersThatHeldASecureValueAreWipedWhenGivenUp)
{
    fwset *s = fwobj_new("s");
    fwobj_put_secure(s, "first", (std::string(kSecret) + " first").c_str());
    fwobj_put_secure(s, "long", (std::string(kSecret) + " " + std::string(9000, 'x')).c_str());
    fwobj_put_secure(s, "last", (std::string(kSecret) + " last").c_str());
    std::string text = sio_text(s);
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);

    // The cases run in order, and the stream reader reads what the stream writer case put into fp.
    struct Case {
        const char *what;
        void (*run)(fwset *s, const std::string &text, FILE *fp);
    } cases[] = {
        {"writer growing, then ending with its thread",
         [](fwset *s, const std::string &, FILE *) {
             // The write runs on a thread of its own, so that thread's buffer is given up when the
             // thread ends, within this case.
             std::thread([s] { sio_swrite(nullptr, 0, s); }).join();
         }},
        {"stream writer",
         [](fwset *s, const std::string &, FILE *fp) { EXPECT_EQ(sio_dump(fp, s, nullptr), 0); }},
        {"string reader",
         [](fwset *, const std::string &text, FILE *) { fwset_destroy(sio_sread(text.c_str())); }},
        {"stream reader",
         [](fwset *, const std::string &, FILE *fp) {
             rewind(fp);
             fwset_destroy(sio_read(fp));
         }},
    };
    // The observer is set after the text and the file are prepared, so the setup's own writes are
    // not counted.
    sio__discard_observer = observe_discard;
    for (const Case &c : cases) {
        g_discarded = 0;
        g_secret_left = false;
        c.run(s, text, fp);
        EXPECT_GT(g_discarded, 0) << c.what;
        EXPECT_FALSE(g_secret_left) << c.what;
    }
    fclose(fp);
    fwset_destroy(s);
}

} // namespace
