/*
 * Tests hvBinBuf storage reuse, append and prepend, equality, the Fprint, Sprint and Herror dumps,
 * and the Buf2File and File2Buf file helpers. Herror output goes through the debug error function,
 * which Dumps points at a local string and resets afterwards. The BufFiles fixture gives each file
 * test its own directory.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/debug/debug.h"
#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "base/util/planted_files.h"
#include "base/util/stream.h"

#include "support/captured_lines.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string bytes_of(const hvBinBuf &b)
{
    // The length is passed explicitly, so zero bytes inside the buffer are kept.
    return std::string(reinterpret_cast<const char *>(b.Data()), b.Len());
}

hvBinBuf buf(const char *text)
{
    return hvBinBuf(text, (uint32_t)strlen(text));
}

std::string fprint(const hvBinBuf &b, int indent)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    b.Fprint(f, indent);
    // fclose finishes text and size, which must happen before they are read.
    fclose(f);
    std::string out(text, size);
    free(text);
    return out;
}

TEST(HvBinBuf, SetReusesStorageThatHoldsTheBytes)
{
    hvBinBuf b("0123456789", 10);
    const unsigned char *storage = b.Data();
    b.Set("abcd", 4);
    EXPECT_EQ(b.Data(), storage);
    EXPECT_EQ(bytes_of(b), "abcd");
    // After Set(…, 4) the length is 4, so 8 bytes do not fit even though the storage first held
    // 10.
    b.Set("abcdefgh", 8); // the length is the size that counts for reuse
    EXPECT_NE(b.Data(), storage);
    EXPECT_EQ(bytes_of(b), "abcdefgh");
    b.Set(b.Data() + 2, 3); // from inside its own storage
    EXPECT_EQ(bytes_of(b), "cde");
    // Set with a count alone truncates to the first 2 bytes, then grows to 6.
    b.Set(2u);
    EXPECT_EQ(bytes_of(b), "cd");
    b.Set(6u);
    EXPECT_EQ(b.Len(), 6u);
    b.Clear();
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_TRUE(b.IsEmpty());
    hvBinBuf zeros(3u);
    EXPECT_EQ(bytes_of(zeros), std::string(3, '\0'));
}

TEST(HvBinBuf, AppendPrependEqual)
{
    hvBinBuf b = buf("mid");
    b.Append(reinterpret_cast<const unsigned char *>("-end"), 4);
    b.Prepend(buf("start-"));
    EXPECT_EQ(bytes_of(b), "start-mid-end");
    // A buffer appended or prepended to itself stays unchanged.
    b.Append(b); // never appended to itself
    b.Prepend(b);
    EXPECT_EQ(bytes_of(b), "start-mid-end");
    hvBinBuf e;
    e.Append(buf("x"));
    EXPECT_EQ(bytes_of(e), "x");

    struct Case {
        hvBinBuf a, b;
        bool equal;
    } cases[] = {
        {hvBinBuf(), hvBinBuf(), true}, {hvBinBuf(), hvBinBuf("", 0), false}, {buf("ab"), buf("ab"), true},
        {buf("ab"), buf("abc"), false}, {buf("ab"), buf("ac"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a.Equal(c.b), c.equal);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    hvBinBuf copy = b;
    EXPECT_TRUE(copy == b);
    EXPECT_NE(copy.Data(), b.Data());
}

TEST(HvBinBuf, Dumps)
{
    unsigned char bytes[33];
    for (int i = 0; i < 33; i++)
        bytes[i] = (unsigned char)i;
    hvBinBuf b(bytes, 33);
    std::string line1 = "\t00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n";
    std::string line2 = "\t10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f \n";
    // Fprint writes 16 bytes per line, each as two hex digits and a space after the indent tabs;
    // 33 bytes make two full lines and one of a single byte.
    EXPECT_EQ(fprint(b, 1), line1 + line2 + "\t20 \n");
    FwStream stream;
    b.Sprint(&stream, "k", 1);
    EXPECT_EQ(std::string(stream.GetBuf()), "\tk:\n" + line1 + line2 + "\t20 \n");
    b.Sprint(nullptr, "k", 1);
    EXPECT_EQ(fprint(hvBinBuf(), 2), "\t\tEmpty\n");
    // An indent of 200 gives 79 tabs.
    EXPECT_EQ(fprint(hvBinBuf(bytes, 1), 200), std::string(79, '\t') + "00 \n");

    hvBinBuf secret(bytes, 33);
    secret.SetSensitive(1);
    // A sensitive buffer shows only its byte count.
    EXPECT_EQ(fprint(secret, 1), "\t<sensitive, 33 bytes>\n");
    FwStream hidden;
    secret.Sprint(&hidden, "key", 0);
    EXPECT_EQ(std::string(hidden.GetBuf()), "key:\n<sensitive, 33 bytes>\n");

    std::string lines;
    fw_set_dbgerrorfunc(
        [](const char *text, void *arg) {
            *static_cast<std::string *>(arg) += text;
            return 0;
        },
        &lines);
    int saved = dodebugprt;
    dodebugprt = 1;
    // Herror puts 20 bytes on a line, so 33 bytes split 20 and 13.
    b.Herror("k");
    secret.Herror("s");
    hvBinBuf().Herror(nullptr);
    dodebugprt = saved;
    // Reset so no later output reaches the destroyed local string.
    fw_set_dbgerrorfunc(nullptr, nullptr);
    EXPECT_EQ(lines, "k:\n"
                     "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 \n"
                     "14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 \n"
                     "s:\n<sensitive, 33 bytes>\n"
                     "hvBinBuf Empty\n");
}

class BufFiles : public testing::Test {
protected:
    TempDir scratch;
    fs::path dir = scratch.path();
};

TEST_F(BufFiles, RoundTrip)
{
    fwString name((dir / "key").c_str());
    hvBinBuf out("\x01\x02\x00\x03", 4);
    // Buf2File creates the file 0600, and File2Buf replaces the previous contents of in.
    ASSERT_EQ(Buf2File(name, out), 0);
    struct stat st;
    ASSERT_EQ(stat(name.getstr(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    hvBinBuf in("old", 3);
    ASSERT_EQ(File2Buf(name, in), 0);
    EXPECT_TRUE(in == out);
}

TEST_F(BufFiles, Failures)
{
    hvBinBuf b = buf("x");
    fwString empty_file((dir / "empty").c_str());
    fclose(fopen(empty_file.getstr(), "w"));
    struct Case {
        fwString name;
        bool write;
    } cases[] = {
        {fwString(), true},
        {fwString(""), false},
        {fwString((dir / "no" / "f").c_str()), true},
        {fwString((dir / "missing").c_str()), false},
        {empty_file, false},
        {fwString(dir.c_str()), false},
    };
    // Every case gives -1: a null name to write, an empty name, a missing directory or file, an
    // empty file and a directory to read.
    for (Case &c : cases)
        EXPECT_EQ(c.write ? Buf2File(c.name, b) : File2Buf(c.name, b), -1)
            << (c.name.getstr() ? c.name.getstr() : "");
}

// A FIFO, a directory or an oversized file under the name is refused at
// once, the line naming the file and why.
TEST_F(BufFiles, WhatIsNotARegularFileWithinTheCapIsRefusedAtOnce)
{
    for (const PlantedCase &c : planted_cases()) {
        const std::string path = (dir / ("planted_" + std::to_string(int(c.kind)))).string();
        // The last argument, size_t(64) << 20, is 67108864 bytes.
        ASSERT_TRUE(plant(c.kind, path, size_t(64) << 20)) << c.name;
        hvBinBuf in;
        CapturedLines lines;
        int rc = 0;
        // Under one second shows the name was refused without reading it or waiting on a FIFO.
        EXPECT_LT(seconds_taken([&] { rc = File2Buf(fwString(path.c_str()), in); }), 1.0) << c.name;
        EXPECT_EQ(rc, -1) << c.name;
        EXPECT_TRUE(lines.has(std::string("File2Buf: Couldn't open file -  ") + path + ": " + c.reason))
            << c.name;
    }
}

} // namespace
