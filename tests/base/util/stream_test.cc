/*
 * Tests FwStream, a growing text buffer written through member calls or through C functions that
 * take the stream as a pointer. Every writer keeps the text closed with a 0, so GetBuf reads as a
 * C string whose strlen is Length.
 */
#include "base/util/stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FwStream, Writers)
{
    // In the pword cases, a null first word writes nothing (not even the second) and returns 0.
    // Pwordl lower-cases the first word, turns its space into an underscore and returns 1; with a
    // null first word it still writes the second.
    struct Case {
        const char *name;
        void (*write)(FwStream *);
        int result;
        const char *text;
    } cases[] = {
        {"puts",
         [](FwStream *s) {
             s->Puts("ab");
             s->Puts("");
             s->Puts("c");
         },
         0, "abc"},
        {"putc",
         [](FwStream *s) {
             s->Putc('x');
             s->Putc('y');
         },
         0, "xy"},
        {"pword", [](FwStream *s) { s->Pword("key", "=v"); }, 0, "key=v"},
        {"pword without second", [](FwStream *s) { s->Pword("key", nullptr); }, 0, "key"},
        {"pword without first", [](FwStream *s) { EXPECT_EQ(s->Pword(nullptr, "x"), 0); }, 0, ""},
        {"pwordl", [](FwStream *s) { EXPECT_EQ(s->Pwordl("Source Port", ":"), 1); }, 0, "source_port:"},
        {"pwordl without first", [](FwStream *s) { EXPECT_EQ(s->Pwordl(nullptr, "x"), 1); }, 0, "x"},
    };
    for (const Case &c : cases) {
        FwStream s;
        c.write(&s);
        EXPECT_STREQ(s.GetBuf(), c.text) << c.name;
        EXPECT_EQ(s.Length(), int(strlen(c.text))) << c.name;
    }
}

// Growth past the first 512 bytes keeps the text and its closing 0, both
// for whole strings and for single characters.
TEST(FwStream, GrowsByDoubling)
{
    FwStream *s = FwStreamCreate();
    std::string want(511, 'a');
    // 511 bytes leave room in the first 512 only for the closing 0, so the Putc of 'b' must grow
    // the buffer; the 700 that follow go past 1024.
    FwStreamPuts(s, want.c_str());
    FwStreamPutc(s, 'b');
    want += 'b';
    std::string chunk(700, 'c');
    FwStreamPuts(s, chunk.c_str());
    want += chunk;
    EXPECT_EQ(std::string(FwStreamGetBuf(s)), want);
    EXPECT_EQ(FwStreamGetLength(s), int(want.size()));

    // Chop returns the length it had before cutting; 5000 is past the text and changes nothing,
    // while 3 keeps the first three characters.
    EXPECT_EQ(FwStreamChop(s, 5000), int(want.size())) << "beyond the text: unchanged";
    EXPECT_EQ(FwStreamGetLength(s), int(want.size()));
    EXPECT_EQ(FwStreamChop(s, 3), int(want.size()));
    EXPECT_STREQ(FwStreamGetBuf(s), "aaa");
    FwStreamReset(s);
    EXPECT_STREQ(FwStreamGetBuf(s), "");
    FwStreamPuts(s, "again");
    EXPECT_STREQ(FwStreamGetBuf(s), "again");
    FwStreamDestroy(s);
    // GetBuf on a null stream gives null.
    EXPECT_EQ(FwStreamGetBuf(nullptr), nullptr);
}

} // namespace
