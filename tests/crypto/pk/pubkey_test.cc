// The key interface without a kind's own operations: what the base answers,
// the flat entry points, the asynchronous fallbacks and key equality.
#include "crypto/pk/fwPubKey.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "crypto/crypto_lines_test_support.h"
#include "crypto/pk/test_key.h"
#include "runtime/loop/events.h"

namespace {

// The fixture wraps a bare test implementation in a handle. TearDown drops the handle's reference
// and checks that the implementation was destroyed exactly once.
class PubKey : public ::testing::Test {
protected:
    void TearDown() override
    {
        fwFreePubKey(key);
        EXPECT_EQ(destroyed, 1);
    }
    TestKey_imp *imp() { return imp_; }

    DebugLines lines;
    int destroyed = 0;
    // Members initialise in declaration order. destroyed exists before imp_ takes its address, and
    // imp_ exists before key wraps it.
    TestKey_imp *imp_ = new TestKey_imp(&destroyed, "");
    fwPubKey *key = new fwPubKey(imp_);
    unsigned char in[4] = {1, 2, 3, 4};
    unsigned char out[8] = {};
};

TEST_F(PubKey, UnsupportedOperationsNameTheKind)
{
    // Each case pairs a call with its expected return and the debug line it must log.
    struct Case {
        const char *line;
        std::function<int()> call;
        int result;
    };
    const Case cases[] = {
        {"Encrypt not implemeted for TestKey_imp", [&] { return key->Encrypt(FW_PKOP_RAW, in, 4, out, 8); },
         FW_PK_UNSUPPORTED},
        {"Decrypt not implemeted for TestKey_imp", [&] { return key->Decrypt(FW_PKOP_RAW, in, 4, out, 8); },
         FW_PK_UNSUPPORTED},
        {"Sign not implemeted for TestKey_imp",
         [&] { return key->Sign(FW_PKOP_RAW, FW_MD_SHA1, in, 4, out, 8); }, FW_PK_UNSUPPORTED},
        {"SignSetup not implemented for TestKey_imp", [&] { return key->SignSetup(); }, FW_PK_UNSUPPORTED},
        {"Derive not implemeted for TestKey_imp", [&] { return key->Derive(FW_PKOP_RAW, in, 4, out, 8); },
         FW_PK_UNSUPPORTED},
        {"Export not implemeted for TestKey_imp",
         [&] { return key->Export(FW_PK_FORMAT_PRIVATE_DER, out, 8); }, FW_PK_UNSUPPORTED},
        {"GetLen not implemeted for TestKey_imp", [&] { return key->GetLen(FW_PK_LEN_BITS); },
         FW_PK_UNSUPPORTED},
        {"fwPubKey_imp::Remove: Not implemented", [&] { return key->Remove(); }, -1},
        {"Herror not implemeted for TestKey_imp", [&] { return key->Herror(), 0; }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Lines are cleared per case, so a line logged by an earlier case cannot satisfy this one.
        lines.clear();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_TRUE(lines.has(c.line));
    }
    // These answers come without any logged line being required.
    EXPECT_EQ(key->ID(), nullptr);
    EXPECT_EQ(key->IdLen(), 0);
    EXPECT_EQ(key->algorithm(), 7);
    EXPECT_EQ(key->Flags(), FW_PK_FLAG_SIGN);
    EXPECT_STREQ(key->ClassName(), "TestKey_imp");
    // SignA and DeriveA are called on the implementation directly, with no callback, and both give
    // -1.
    EXPECT_EQ(imp()->SignA(FW_PKOP_RAW, FW_MD_SHA1, in, 4, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(imp()->DeriveA(FW_PKOP_RAW, in, 4, nullptr, nullptr, nullptr), -1);
}

TEST_F(PubKey, FlatEntryPointsRefuseANullKey)
{
    // A null key returns FW_PK_NO_KEY. With a real key, Sign reaches the implementation and
    // returns its unsupported result.
    EXPECT_EQ(fwPubKey_Sign(nullptr, FW_PKOP_RAW, FW_MD_SHA1, in, 4, out, 8), FW_PK_NO_KEY);
    EXPECT_EQ(fwPubKey_Decrypt(nullptr, FW_PKOP_RAW, in, 4, out, 8), FW_PK_NO_KEY);
    EXPECT_EQ(fwPubKey_Verify(nullptr, FW_PKOP_RAW, FW_MD_SHA1, in, 4, out, 8), FW_PK_NO_KEY);
    EXPECT_EQ(fwPubKey_Derive(nullptr, FW_PKOP_RAW, in, 4, out, 8), FW_PK_NO_KEY);
    EXPECT_EQ(fwPubKey_Export(nullptr, FW_PK_FORMAT_PUBLIC_DER, out, 8), FW_PK_NO_KEY);
    EXPECT_EQ(fwPubKey_Sign(key, FW_PKOP_RAW, FW_MD_SHA1, in, 4, out, 8), FW_PK_UNSUPPORTED) << "forwarded";
}

// The starting values differ from anything the callback stores. result points at calls and message
// reads "unset", so nulls written by the callback can be told apart from untouched fields.
struct HeardPubKey {
    int calls = 0;
    int rc = 0;
    void *result = &calls;
    const char *message = "unset";
};

// Records the callback's arguments and counts the call. The length argument is ignored.
void remember_pubkey(void *opaque, int rc, void *result, int, const char *message)
{
    HeardPubKey *heard = static_cast<HeardPubKey *>(opaque);
    ++heard->calls;
    heard->rc = rc;
    heard->result = result;
    heard->message = message;
}

// The fallback runs the operation at once but reports -1 from the loop even
// when the operation succeeded, as the callers of this model expect.
TEST_F(PubKey, AsynchronousFallbacksReportFromTheLoop)
{
    const char *const names[] = {"EncryptA", "DecryptA", "VerifyA"};
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(names[which]);
        fwd_env *env = fwd_env_init();
        ASSERT_NE(env, nullptr);
        // DecryptA is reached through imp(), while EncryptA and VerifyA go through the handle. The
        // sync_calls check below is skipped for DecryptA.
        auto start = [&](fwPubKeyCB cb, HeardPubKey *heard) {
            switch (which) {
            case 0:
                return key->EncryptA(FW_PKOP_RAW, in, 4, out, 8, cb, heard, env);
            case 1:
                return imp()->DecryptA(FW_PKOP_RAW, in, 4, out, 8, cb, heard, env);
            default:
                return key->VerifyA(FW_PKOP_RAW, FW_MD_SHA1, in, 4, out, 8, cb, heard, env);
            }
        };
        lines.clear();
        // A null callback is refused at once with FW_PK_FAILED and a logged line, and no event is
        // queued.
        EXPECT_EQ(start(nullptr, nullptr), FW_PK_FAILED);
        EXPECT_TRUE(lines.has(std::string("fwPubKey_imp::") + names[which] + ": No callback given"));

        HeardPubKey heard;
        // sync_calls is read beforehand, so the difference is exactly the operation this start
        // ran.
        int before = imp()->sync_calls;
        EXPECT_EQ(start(remember_pubkey, &heard), 0);
        EXPECT_EQ(heard.calls, 0) << "not from inside the call";
        if (which != 1) {
            EXPECT_EQ(imp()->sync_calls, before + 1) << "the synchronous operation ran";
        }
        // Turning the loop delivers the queued callback: one call with rc -1, a null result and a
        // null message.
        T_event_mainloop_e(env);
        EXPECT_EQ(heard.calls, 1);
        EXPECT_EQ(heard.rc, -1);
        EXPECT_EQ(heard.result, nullptr);
        EXPECT_EQ(heard.message, nullptr);
        // Each operation gets a fresh environment, so no callback from one case can run in
        // another.
        fwd_env_destroy(env);
    }
}

TEST_F(PubKey, EqualComparesPublicDer)
{
    int others_destroyed = 0;
    // same and twin export identical bytes, other differs in content, and longer differs in
    // length. All four count into others_destroyed, not into the fixture's counter.
    fwPubKey *same = new_test_key(&others_destroyed, "\x30\x03\x02\x01\x05");
    fwPubKey *twin = new_test_key(&others_destroyed, "\x30\x03\x02\x01\x05");
    fwPubKey *other = new_test_key(&others_destroyed, "\x30\x03\x02\x01\x07");
    fwPubKey *longer = new_test_key(&others_destroyed, "\x30\x04\x02\x02\x01\x05");
    struct Case {
        fwPubKey *a;
        fwPubKey *b;
        int equal;
        const char *line;
    };
    // The fixture key was made with an empty string, so comparing against it logs that the key
    // cannot be exported. A null side logs bad input.
    const Case cases[] = {
        {same, same, 1, nullptr},
        {same, twin, 1, nullptr},
        {same, other, 0, "fwPubKey_Equal: Different keys."},
        {same, longer, 0, "fwPubKey_Equal: Different keys (length)."},
        {same, key, 0, "fwPubKey_Equal: Cannot export key."},
        {nullptr, same, 0, "fwPubKey_Equal: bad input."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line ? c.line : "equal");
        lines.clear();
        EXPECT_EQ(fwPubKey_Equal(c.a, c.b), c.equal);
        if (c.line) {
            EXPECT_TRUE(lines.has(c.line));
        }
    }
    // Releasing the four extra keys must destroy each once. The fixture key is released in
    // TearDown.
    for (fwPubKey *k : {same, twin, other, longer})
        fwFreePubKey(k);
    EXPECT_EQ(others_destroyed, 4);
}

} // namespace
