// Obscuring sets for storage and random texts: both draw from the
// generator.
#include "crypto/util/patch_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/set/fwobj.h"
#include "crypto/crypto_rand_test_support.h"
#include "crypto/util/rand_str.h"

namespace {

// Before each test, RandTest's setup runs and then store_big_seed, because both hv_patch_set and
// fwrand_gen_str draw from the generator.
class PatchSet : public RandTest {
protected:
    void SetUp() override
    {
        RandTest::SetUp();
        store_big_seed();
    }
};

std::string value_of(fwset *set, const char *name)
{
    Bytes bytes(64);
    int n = fwobj_getbinary(set, name, bytes.data(), 64);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return hex(bytes);
}

TEST_F(PatchSet, ObscuredCopyKeepsCodeAndHashAndRestores)
{
    const char *const names[] = {"password", "key", "value", nullptr};
    fwset *plain = fwobj_new("");
    fwset *entry = fwobj_new("");
    Bytes secret = counting(0x30, 12);
    for (const char *name : {"password", "key", "value"})
        fwobj_putbinary(entry, name, secret.data(), 12);
    fwobj_put(entry, "hash", "0102");
    fwobj_putobj(plain, "entry", entry);

    // The copy is obscured while the plain set keeps its values and gains the pcode that the copy
    // shares.
    fwset *stored = hv_patch_set(plain, names);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(value_of(plain, "pcode").size(), 12u) << "the plain set got a 6-byte code";
    EXPECT_EQ(value_of(stored, "pcode"), value_of(plain, "pcode"));
    fwset *stored_entry = fwobj_getobj(stored, "entry", 0);
    EXPECT_STREQ(fwobj_get(stored_entry, "hash"), "0102");
    for (const char *name : {"password", "key", "value"}) {
        EXPECT_NE(value_of(stored_entry, name), hex(secret)) << name;
        EXPECT_EQ(value_of(entry, name), hex(secret)) << "the plain set is not changed";
    }

    // The restore works in place, using the pcode of the stored set.
    hv_unpatch_set(stored, names);
    for (const char *name : {"password", "key", "value"})
        EXPECT_EQ(value_of(stored_entry, name), hex(secret)) << name;
    fwobj_destroy(stored);
    fwobj_destroy(plain);
}

TEST_F(PatchSet, RandomTextsUseTheAlphabet)
{
    char text[33];
    ASSERT_EQ(fwrand_gen_str(text, sizeof text), 0);
    EXPECT_EQ(strlen(text), 32u);
    // The alphabet has no 'l', '0' or '1'.
    EXPECT_EQ(strspn(text, "abcdefghijkmnopqrstuvwxyz23456789"), 32u);
    char other[33];
    ASSERT_EQ(fwrand_gen_str(other, sizeof other), 0);
    // Two draws from the generator differ.
    EXPECT_STRNE(text, other);
    // A size of 1 leaves room for the terminator only, and a size of 0 fails.
    char empty[1] = {'x'};
    EXPECT_EQ(fwrand_gen_str(empty, 1), 0);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(fwrand_gen_str(empty, 0), -1);
}

} // namespace
