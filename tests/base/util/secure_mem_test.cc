// Checks that sensitive storage is wiped before it is freed and unlocked in
// full. The array forms of operator new and delete are replaced for this test
// binary so that a block can be inspected just before it goes back to the
// heap.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <type_traits>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "base/util/secret_bytes.h"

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

// Every way a secret holder gives up its bytes: each case fills a holder of
// 32 bytes, watches its storage and lets it go one way; the storage must be
// all zeros when it reaches operator delete[].
TEST(SecureMem, SecretIsWipedWheneverItGoes)
{
    const std::string key(32, '\x5a');
    struct Case {
        const char *how;
        void (*let_go)(hvSecret *held);
    } const cases[] = {
        {"cleared", [](hvSecret *held) { held->clear(); }},
        {"reset", [](hvSecret *held) { held->reset(8); }},
        {"assigned over", [](hvSecret *held) { held->assign("new", 3); }},
        {"assigned over by itself", [](hvSecret *held) { held->assign(held->data() + 1, 4); }},
        {"moved over", [](hvSecret *held) { *held = hvSecret("new", 3); }},
        {"moved out and dropped", [](hvSecret *held) { hvSecret taken(std::move(*held)); }},
        {"moved into another that goes",
         [](hvSecret *held) {
             hvSecret other(16);
             other = std::move(*held);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        hvSecret held(key.data(), key.size());
        watch(held.data(), key.size());
        c.let_go(&held);
        EXPECT_TRUE(watched_seen);
        EXPECT_TRUE(watched_zero);
        watched = nullptr;
    }

    // Destroyed at the end of its scope.
    {
        hvSecret held(key.data(), key.size());
        watch(held.data(), key.size());
    }
    EXPECT_TRUE(watched_seen);
    EXPECT_TRUE(watched_zero);
}

// The fixed-size holder lives in storage the test owns, so the bytes can be
// read after the holder is destroyed: they must be zeros, and a holder made
// with {} starts zeroed over storage that held other bytes.
TEST(SecureMem, SecretArrayIsWipedWhenItGoes)
{
    using Key = hvSecretArray<32>;
    static_assert(!std::is_copy_constructible_v<Key> && !std::is_move_constructible_v<Key> &&
                  !std::is_copy_assignable_v<Key> && !std::is_move_assignable_v<Key>);
    alignas(Key) unsigned char storage[sizeof(Key)];
    static_assert(sizeof storage == 32);

    memset(storage, 0x5a, sizeof storage);
    Key *zeroed = new (storage) Key{};
    for (size_t i = 0; i < zeroed->size(); ++i)
        EXPECT_EQ((*zeroed)[i], 0) << "byte " << i;
    zeroed->~Key();

    Key *held = new (storage) Key;
    memset(held->data(), 0x5a, held->size());
    held->~Key();
    for (size_t i = 0; i < sizeof storage; ++i)
        EXPECT_EQ(storage[i], 0) << "byte " << i;
}

// Moving hands the storage over without a copy, and the holder moved from is
// left empty; assigning from its own bytes keeps their value.
TEST(SecureMem, SecretMovesWithoutCopyAndLeavesTheSourceEmpty)
{
    hvSecret from("0123456789", 10);
    const unsigned char *storage = from.data();
    hvSecret to(std::move(from));
    EXPECT_EQ(to.data(), storage);
    EXPECT_TRUE(from.empty());
    EXPECT_EQ(from.data(), nullptr);

    hvSecret again(4);
    again = std::move(to);
    EXPECT_EQ(again.data(), storage);
    EXPECT_TRUE(to.empty());

    again.assign(again.data() + 2, 3);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(std::string(again.chars(), 3), "234");

    hvSecret none(nullptr, 5);
    EXPECT_TRUE(none.empty());
    hvSecret zeros(4);
    EXPECT_EQ(std::string(zeros.chars(), 4), std::string(4, '\0'));
}

} // namespace
