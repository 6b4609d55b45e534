// Checks that sensitive storage is wiped before it is freed and unlocked in
// full. The array forms of operator new and delete are replaced for this test
// binary so that a block can be inspected just before it goes back to the
// heap.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"

namespace {

const void *watched;
size_t watched_size;
bool watched_seen;
bool watched_zero;

void watch(const void *p, size_t n)
{
    watched = p;
    watched_size = n;
    watched_seen = false;
    watched_zero = false;
}

// Locked memory of this process, in kB.
long locked_kb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmLck:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

void *operator new[](size_t n)
{
    void *p = malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void operator delete[](void *p) noexcept
{
    if (p && p == watched) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        watched_seen = true;
        watched_zero = true;
        for (size_t i = 0; i < watched_size; i++)
            watched_zero = watched_zero && b[i] == 0;
        watched = nullptr;
    }
    free(p);
}

void operator delete[](void *p, size_t) noexcept
{
    operator delete[](p);
}

namespace {

TEST(SecureMem, SensitiveStringIsWipedOnRelease)
{
    {
        fwString s("secret", -1, 1);
        watch(s.getstr(), 7);
    }
    EXPECT_TRUE(watched_seen);
    EXPECT_TRUE(watched_zero);

    fwString plain("plain");
    fwString joined = plain;
    joined += fwString("secret", -1, 1); // the result is sensitive
    watch(joined.getstr(), 12);
    joined.Set("other");
    EXPECT_TRUE(watched_seen);
    EXPECT_TRUE(watched_zero);

    // A string that is not sensitive is freed as it is.
    {
        fwString p("public");
        watch(p.getstr(), 6);
    }
    EXPECT_TRUE(watched_seen);
    EXPECT_FALSE(watched_zero);
}

TEST(SecureMem, ShrunkSensitiveBufferIsWipedInFull)
{
    std::string key(64, '\x5a');
    {
        hvBinBuf b(key.data(), 64);
        b.SetSensitive(1);
        watch(b.Data(), 64);
        b.Set("ab", 2); // same storage, shorter content
        EXPECT_EQ(watched, b.Data());
    }
    EXPECT_TRUE(watched_seen);
    EXPECT_TRUE(watched_zero);
}

// Two pages are locked: few enough for the smallest usual lock limit, and
// enough that unlocking only the shrunk length would leave a page locked.
TEST(SecureMem, ShrunkSensitiveBufferIsUnlockedInFull)
{
    long before = locked_kb();
    {
        std::string key(2 * (size_t)sysconf(_SC_PAGESIZE), '\x5a');
        hvBinBuf b(key.data(), (uint32_t)key.size());
        b.SetSensitive(1);
        if (locked_kb() <= before)
            GTEST_SKIP() << "mlock has no effect here: no lock allowance left, or a sanitizer replaces it";
        b.Set(1u);
    }
    EXPECT_EQ(locked_kb(), before);
}

} // namespace
