/*
 * Tests thread-local storage: __get_TlsVal makes one block per thread and key, copied from a
 * template or zeroed when none is given, and Tls keys hold a value per thread whose destructor
 * runs at thread exit, or through _MtThreadSpecCleanup for the main thread.
 */
#include "runtime/thread/tls.h"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/thread/mt_thread.h"

namespace {

struct Counter {
    int value;
    char tag[8];
};

// Starts null; __get_TlsVal takes its address and creates the key on first use.
TlsKey *counter_key;
const Counter counter_template = {10, "tmpl"};

TEST(Tls, PerThreadVariableIsMadeOncePerThreadFromTheTemplate)
{
    Counter *mine = static_cast<Counter *>(__get_TlsVal(&counter_key, sizeof(Counter), &counter_template));
    ASSERT_NE(mine, nullptr);
    // A second call in the same thread returns the same block.
    EXPECT_EQ(__get_TlsVal(&counter_key, sizeof(Counter), &counter_template), mine);
    mine->value = 99;

    Counter theirs{};
    Counter *theirs_addr = nullptr;
    std::thread([&] {
        // Another thread gets its own block, copied from the template and not from this thread's
        // changed value.
        theirs_addr = static_cast<Counter *>(__get_TlsVal(&counter_key, sizeof(Counter), &counter_template));
        theirs = *theirs_addr;
    }).join();
    EXPECT_NE(theirs_addr, mine);
    EXPECT_EQ(theirs.value, 10);
    EXPECT_STREQ(theirs.tag, "tmpl");
    EXPECT_EQ(mine->value, 99);

    static TlsKey *zero_key;
    // Without a template the 16 bytes are zeroed.
    char *zeros = static_cast<char *>(__get_TlsVal(&zero_key, 16, nullptr));
    ASSERT_NE(zeros, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(zeros[i], 0);
    // A null key pointer gives a null result.
    EXPECT_EQ(__get_TlsVal(nullptr, 16, nullptr), nullptr);
}

int released;
void count_release(void *p)
{
    released += *static_cast<int *>(p);
}

TEST(Tls, MainThreadValuesAreReleasedByItsExitCalls)
{
    TlsKey *k = Tls_CreateKey(count_release);
    ASSERT_NE(k, nullptr);
    int one = 1, ten = 10, hundred = 100;
    released = 0;
    EXPECT_EQ(Tls_SetVal(k, &one), 0);
    EXPECT_EQ(Tls_SetVal(k, &ten), 0); // replaces one: only ten is released later
    void *got = nullptr;
    EXPECT_EQ(Tls_GetVal(k, &got), 0);
    EXPECT_EQ(got, &ten);
    // Runs the key destructor on the main thread's current value, adding 10.
    _MtThreadSpecCleanup();
    EXPECT_EQ(released, 10);
    // A released value no longer stands as the thread's value.
    EXPECT_EQ(Tls_GetVal(k, &got), 0);
    EXPECT_EQ(got, nullptr);

    // A per-thread variable used again after the clean-up is made afresh
    // from its template, not handed out from the released block.
    static TlsKey *again_key;
    Counter *before = static_cast<Counter *>(__get_TlsVal(&again_key, sizeof(Counter), &counter_template));
    ASSERT_NE(before, nullptr);
    before->value = 7;
    _MtThreadSpecCleanup();
    // After the clean-up the block is made again from the template, so the earlier 7 is gone.
    Counter *after = static_cast<Counter *>(__get_TlsVal(&again_key, sizeof(Counter), &counter_template));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->value, 10);

    // In another thread the key destructor does the work.
    released = 0;
    // The thread's exit runs the destructor with its 100.
    std::thread([&] { Tls_SetVal(k, &hundred); }).join();
    EXPECT_EQ(released, 100);

    // Clears the main thread's value before the key is deleted; calls on a null key return -1.
    Tls_SetVal(k, nullptr);
    EXPECT_EQ(Tls_DeleteKey(k), 0);
    EXPECT_EQ(Tls_DeleteKey(nullptr), -1);
    EXPECT_EQ(Tls_SetVal(nullptr, &one), -1);
    EXPECT_EQ(Tls_GetVal(nullptr, &got), -1);
}

} // namespace
