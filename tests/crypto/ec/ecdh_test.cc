// ECDH: groups and stages, the semi-ephemeral key cache on an injected
// clock, peer points, and secrets against the openssl tool's derivation.
#include "crypto/ec/ec_test_support.h"
#include "crypto/ec/hvECDH.h"
#include "crypto/util/ossl_owner.h"
#include "runtime/loop/events.h"

TEST_F(EcTest, GroupsByNumberAndName)
{
    struct Case {
        hvECDH *ecdh;
        int nid;
        unsigned int bits;
    };
    hvECDH by19(19u), by20(20u), by21(21u), by0(0u);
    hvECDH p256("P-256"), secp256("secp256r1"), long20("Group 20 (384-bit random ECP group)"),
        nist384("NIST Prime-Curve P-384"), secp384("secp384r1"), none(static_cast<const char *>(nullptr));
    // The first six rows name P-256 and P-384 by group number, curve name or long description. The
    // last four are constructions the class does not take (group 21, group 0, the name secp384r1
    // and a null name); these leave nid and bits at 0.
    const Case cases[] = {
        {&by19, NID_X9_62_prime256v1, 256},
        {&by20, NID_secp384r1, 384},
        {&p256, NID_X9_62_prime256v1, 256},
        {&secp256, NID_X9_62_prime256v1, 256},
        {&long20, NID_secp384r1, 384},
        {&nist384, NID_secp384r1, 384},
        {&by21, 0, 0},
        {&by0, 0, 0},
        {&secp384, 0, 0},
        {&none, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.ecdh->nid(), c.nid);
        EXPECT_EQ(c.ecdh->bits(), c.bits);
        EXPECT_EQ(c.ecdh->stage(), c.nid ? ECDH_STAGE_INIT : ECDH_STAGE_INVALID);
        EXPECT_EQ(c.ecdh->error(), c.nid ? ECDH_ERR_NONE : ECDH_ERR_GROUP);
    }
    // Every step fails on an invalid group.
    EXPECT_EQ(by21.generate(), 0);
    // The failed step replaces the construction's ECDH_ERR_GROUP with ECDH_ERR_NOT_INIT.
    EXPECT_EQ(by21.error(), ECDH_ERR_NOT_INIT);
}

// The IKE public value of a fresh exchange.
static Bytes public_of(hvECDH &ecdh)
{
    // X and Y side by side, each bits/8 bytes: 64 bytes for group 19, 96 for group 20. The call
    // returns the count written, which must fill the buffer.
    Bytes value(ecdh.bits() / 4);
    EXPECT_EQ(ecdh.getPublic4IKE(value.data(), static_cast<unsigned>(value.size())),
              static_cast<int>(value.size()));
    return value;
}

TEST_F(EcTest, SemiEphemeralKeysLiveForTheirMaximumAge)
{
    struct Case {
        unsigned int max_age;
        time_t later; // seconds after the first key
        bool same;
        bool flagged;
    };
    // With a maximum age of 10, a pair made at 1000 serves up to 1010 inclusive and a new one
    // comes at 1011. An age of 0 turns the cache off and leaves the keys unflagged. A clock that
    // went back one second also gets a new pair.
    const Case cases[] = {
        {10, 0, true, true}, {10, 5, true, true},  {10, 10, true, true},  {10, 11, false, true},
        {3, 4, false, true}, {0, 0, false, false}, {10, -1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "age " << c.max_age << ", later " << c.later);
        // Each case starts from an empty cache, so its first key is made at time 1000.
        ec__reset_semi_ephemeral();
        set_max_ephemeral_ec_key_age(c.max_age);
        set_now(1000);
        hvECDH first(19u);
        ASSERT_EQ(first.generate(), 1);
        set_now(1000 + c.later);
        hvECDH second(19u);
        ASSERT_EQ(second.generate(), 1);
        // The first exchange keeps the pair it generated with, even after the second is made.
        EXPECT_EQ(public_of(first) == public_of(second), c.same);
        EXPECT_EQ(first.semi_ephemeral(), c.flagged);
        EXPECT_EQ(second.semi_ephemeral(), c.flagged);
    }
}

// A pair's age counts from its own creation: using it does not make it
// younger, and the pair that replaces an expired one starts at 0. Each
// curve keeps a pair of its own.
TEST_F(EcTest, ASemiEphemeralPairAgesFromItsOwnCreation)
{
    ec__reset_semi_ephemeral();
    set_max_ephemeral_ec_key_age(10);
    // With a maximum age of 10, group 19's pair from 1000 serves 1008 but is 16 seconds old at
    // 1016. Pair 2 starts there and serves 1020 and 1026 (age 10) but not 1027 (age 11, pair 4).
    // Group 20's pair from 1008 serves 1018 (age 10) and is replaced at 1019.
    struct Step {
        time_t at;
        unsigned int group;
        int pair; // pairs numbered in the order they appear
    } steps[] = {
        {1000, 19, 0}, {1008, 19, 0}, {1008, 20, 1}, {1016, 19, 2}, {1018, 20, 1},
        {1019, 20, 3}, {1020, 19, 2}, {1026, 19, 2}, {1027, 19, 4},
    };
    std::vector<Bytes> pairs;
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << s.at << ", group " << s.group);
        set_now(s.at);
        hvECDH ecdh(s.group);
        ASSERT_EQ(ecdh.generate(), 1);
        Bytes value = public_of(ecdh);
        // A pair number equal to the count seen so far marks a new pair, whose value is recorded
        // here.
        if (size_t(s.pair) == pairs.size())
            pairs.push_back(value);
        ASSERT_LT(size_t(s.pair), pairs.size());
        // The value must match its own pair and differ from every other, so reusing another
        // curve's or an expired pair fails.
        for (size_t i = 0; i < pairs.size(); i++)
            EXPECT_EQ(value == pairs[i], i == size_t(s.pair)) << "pair " << i;
    }
}

TEST_F(EcTest, BothSidesDeriveTheSameSecret)
{
    for (unsigned int group : {19u, 20u}) {
        SCOPED_TRACE(group);
        // An age of 0 gives a and b pairs of their own rather than one cached pair.
        set_max_ephemeral_ec_key_age(0);
        hvECDH a(group), b(group);
        ASSERT_EQ(a.generate(), 1);
        ASSERT_EQ(b.generate(), 1);
        Bytes pa = public_of(a);
        Bytes pb = public_of(b);
        ASSERT_EQ(a.setPeerPublic(pb.data(), static_cast<unsigned>(pb.size())), 1);
        ASSERT_EQ(b.setPeerPublic(pa.data(), static_cast<unsigned>(pa.size())), 1);
        ASSERT_EQ(a.derive(), 1);
        ASSERT_EQ(b.derive(), 1);
        EXPECT_EQ(a.stage(), ECDH_STAGE_SECRET);
        // The secret is one coordinate long: 32 bytes for group 19, 48 for group 20.
        Bytes sa(a.bits() / 8);
        Bytes sb(b.bits() / 8);
        ASSERT_EQ(a.getShared(sa.data(), static_cast<unsigned>(sa.size())), static_cast<int>(sa.size()));
        ASSERT_EQ(b.getShared(sb.data(), static_cast<unsigned>(sb.size())), static_cast<int>(sb.size()));
        EXPECT_EQ(hex(sa), hex(sb));
    }
}

TEST_F(EcTest, SecretEqualsTheToolsDerivation)
{
    struct Curve {
        unsigned int group;
        const char *name;
    };
    for (const Curve &curve : {Curve{19, "P-256"}, Curve{20, "P-384"}}) {
        SCOPED_TRACE(curve.name);
        ToolEcKey own = tool_ec_key(dir, curve.name, "own");
        ToolEcKey peer = tool_ec_key(dir, curve.name, "peer");
        ASSERT_FALSE(own.point.empty());
        // Coordinate length from the uncompressed point 0x04||X||Y: 65 bytes gives 32 for P-256,
        // 97 gives 48 for P-384.
        size_t half = (own.point.size() - 1) / 2;
        // Given the private number and the point's X and Y in hex, the exchange starts at the key
        // stage without generate.
        hvECDH ecdh(curve.group, own.priv_hex.c_str(), hex(own.point.data() + 1, half).c_str(),
                    hex(own.point.data() + 1 + half, half).c_str());
        ASSERT_EQ(ecdh.stage(), ECDH_STAGE_KEY);
        // The fixed pair is the tool's: its IKE value is the point without 0x04.
        EXPECT_EQ(hex(public_of(ecdh)), hex(own.point.data() + 1, 2 * half));
        // The peer's IKE value is likewise its point without the 0x04 byte.
        ASSERT_EQ(ecdh.setPeerPublic(peer.point.data() + 1, static_cast<unsigned>(2 * half)), 1);
        ASSERT_EQ(ecdh.derive(), 1);
        Bytes secret(half);
        ASSERT_EQ(ecdh.getShared(secret.data(), static_cast<unsigned>(half)), static_cast<int>(half));
        // The tool's ECDH derivation outputs the shared point's X, the same length as the secret
        // read here.
        Bytes want = tool_bytes("pkeyutl -derive -inkey " + own.pem + " -peerkey " + peer.pub_pem);
        EXPECT_EQ(hex(secret), hex(want));
    }
}

TEST_F(EcTest, PeerValuesThatAreRefused)
{
    // Once with the semi-ephemeral cache on (10) and once with it off (0).
    for (unsigned int max_age : {10u, 0u}) {
        SCOPED_TRACE(max_age);
        set_max_ephemeral_ec_key_age(max_age);
        hvECDH ecdh(19u);
        ASSERT_EQ(ecdh.generate(), 1);
        Bytes good = public_of(ecdh);
        Bytes off_curve = good;
        // Byte 63 is the last byte of Y in group 19's 64-byte value.
        off_curve[63] ^= 1;
        Bytes zero(64, 0);
        // X at the field prime: outside the field.
        Bytes outside = unhex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
        outside.insert(outside.end(), good.begin() + 32, good.end());
        // One byte over the 64 the group needs.
        Bytes longer = good;
        longer.push_back(0);
        for (const Bytes &value : {off_curve, zero, outside, longer}) {
            EXPECT_EQ(ecdh.setPeerPublic(value.data(), static_cast<unsigned>(value.size())), 0);
            // A refused value leaves the exchange at the key stage, so the good value is still
            // taken afterwards.
            EXPECT_EQ(ecdh.stage(), ECDH_STAGE_KEY);
        }
        EXPECT_EQ(ecdh.setPeerPublic(good.data(), 64), 1);
    }
}

TEST_F(EcTest, StepsOutOfOrder)
{
    hvECDH ecdh(20u);
    unsigned char buf[96];
    // Before generate, getPublic and setPeerPublic report ECDH_ERR_STAGE, while derive reports the
    // missing peer and getShared the missing secret.
    EXPECT_EQ(ecdh.getPublic(), nullptr);
    EXPECT_EQ(ecdh.error(), ECDH_ERR_STAGE);
    EXPECT_EQ(ecdh.setPeerPublic(buf, 96), 0);
    EXPECT_EQ(ecdh.error(), ECDH_ERR_STAGE);
    EXPECT_EQ(ecdh.derive(), 0);
    EXPECT_EQ(ecdh.error(), ECDH_ERR_NO_PEER);
    EXPECT_EQ(ecdh.getShared(buf, 48), 0);
    EXPECT_EQ(ecdh.error(), ECDH_ERR_NO_SECRET);
    EXPECT_EQ(ecdh.getPrivate(), nullptr);
    ASSERT_EQ(ecdh.generate(), 1);
    EXPECT_NE(ecdh.getPrivate(), nullptr);
    EXPECT_NE(ecdh.getGroup(), nullptr);
    // Group 20's IKE value needs 96 bytes (2 x 48); 95 bytes or a null buffer gets 0.
    EXPECT_EQ(ecdh.getPublic4IKE(buf, 95), 0);
    EXPECT_EQ(ecdh.getPublic4IKE(nullptr, 96), 0);
    EXPECT_EQ(ecdh.derive(), 0);
    EXPECT_EQ(ecdh.error(), ECDH_ERR_NO_PEER);
    // Its own value as the peer's.
    ASSERT_EQ(ecdh.getPublic4IKE(buf, 96), 96);
    ASSERT_EQ(ecdh.setPeerPublic(buf, 96), 1);
    ASSERT_EQ(ecdh.derive(), 1);
    // getShared needs room for a whole 48-byte coordinate: 16 gets 0, 48 gets all 48.
    EXPECT_EQ(ecdh.getShared(buf, 16), 0);
    EXPECT_EQ(ecdh.getShared(buf, 48), 48);
    // generate again replaces the pair and goes back to the key stage.
    ASSERT_EQ(ecdh.generate(), 1);
    EXPECT_EQ(ecdh.stage(), ECDH_STAGE_KEY);
}

TEST_F(EcTest, PublicValueKeepsLeadingZeros)
{
    // An age of 0 gives each try a fresh pair; a cached pair would repeat the same X every time.
    set_max_ephemeral_ec_key_age(0);
    // About one key in 256 has an X whose first byte is zero.
    for (int tries = 0; tries < 5000; ++tries) {
        hvECDH ecdh(19u);
        ASSERT_EQ(ecdh.generate(), 1);
        BIGNUM *x = BN_new();
        EC_POINT_get_affine_coordinates(ecdh.getGroup(), ecdh.getPublic(), x, nullptr, nullptr);
        int bytes = BN_num_bytes(x);
        BN_free(x);
        // BN_num_bytes drops leading zero bytes, so 32 means X begins with a nonzero byte. The
        // odds of all 5000 tries doing so are about (255/256)^5000, near 3 in a billion.
        if (bytes == 32)
            continue;
        Bytes value = public_of(ecdh);
        // The IKE value still holds 64 bytes, with X padded on the left by the zero byte.
        EXPECT_EQ(value.size(), 64u);
        EXPECT_EQ(value[0], 0);
        return;
    }
    FAIL() << "no key with a short X";
}

namespace {
// What one callback delivered; calls starts at 0 and rc at -1, so a callback that never ran shows.
struct HeardEcdh {
    int calls = 0;
    int rc = -1;
    Bytes result;
    void *object = nullptr;
};
} // namespace

// Callback for generateA and deriveA, with rc 0 on success. object keeps the result pointer, which
// is the exchange itself after generateA; result copies len bytes, the secret after deriveA. The
// last argument is ignored.
static void remember_ecdh(void *opaque, int rc, void *result, int len, const char *)
{
    auto *heard = static_cast<HeardEcdh *>(opaque);
    ++heard->calls;
    heard->rc = rc;
    heard->object = result;
    if (result && len > 0)
        heard->result.assign(static_cast<unsigned char *>(result),
                             static_cast<unsigned char *>(result) + len);
}

TEST_F(EcTest, AsynchronousStepsReportFromTheLoop)
{
    set_max_ephemeral_ec_key_age(0);
    hvECDH a(19u), b(19u);
    HeardEcdh generated;
    // generateA only schedules the work; the callback runs from T_event_mainloop, so none has come
    // yet.
    ASSERT_EQ(a.generateA(remember_ecdh, &generated), 1);
    EXPECT_EQ(generated.calls, 0);
    T_event_mainloop();
    EXPECT_EQ(generated.calls, 1);
    EXPECT_EQ(generated.rc, 0);
    EXPECT_EQ(generated.object, &a);
    ASSERT_EQ(b.generate(), 1);
    Bytes pb = public_of(b);
    Bytes pa = public_of(a);
    HeardEcdh derived;
    // deriveA takes the peer value and derives in one scheduled step, then hands the secret to the
    // callback.
    ASSERT_EQ(a.deriveA(pb.data(), 64, remember_ecdh, &derived), 1);
    T_event_mainloop();
    EXPECT_EQ(derived.calls, 1);
    EXPECT_EQ(derived.rc, 0);
    ASSERT_EQ(b.setPeerPublic(pa.data(), 64), 1);
    ASSERT_EQ(b.derive(), 1);
    Bytes want(32);
    b.getShared(want.data(), 32);
    // The secret b derives synchronously must equal the bytes deriveA reported.
    EXPECT_EQ(hex(derived.result), hex(want));
    // A refused peer value schedules nothing.
    EXPECT_EQ(a.deriveA(pb.data(), 63, remember_ecdh, &derived), 0);
    // An invalid group refuses at once and schedules nothing.
    hvECDH bad(7u);
    HeardEcdh refused;
    EXPECT_EQ(bad.generateA(remember_ecdh, &refused), 0);
    // Group 7 is not taken, so generateA fails at once with ECDH_ERR_NOT_INIT.
    EXPECT_EQ(bad.error(), ECDH_ERR_NOT_INIT);
}

TEST_F(EcTest, GroupCacheServesTheLibrarysCurvesOnly)
{
    // Each of the three curves must have a precomputed key and a semi-ephemeral pair, with reused
    // set true.
    for (int nid : {NID_X9_62_prime256v1, NID_secp384r1, NID_secp521r1}) {
        OsslPtr<EC_KEY> key(EC_KEY_by_nid_with_precompute(nid));
        EXPECT_NE(key, nullptr) << nid;
        bool reused = false;
        // The caller's reference; the cache keeps its own.
        OsslPtr<EC_KEY> pair(EC_KEY_new_semi_ephemeral(nid, &reused));
        EXPECT_NE(pair, nullptr) << nid;
        EXPECT_TRUE(reused);
    }
    // reused starts true to show that a refusal writes false.
    bool reused = true;
    EXPECT_EQ(EC_KEY_by_nid_with_precompute(NID_secp256k1), nullptr);
    EXPECT_EQ(EC_KEY_new_semi_ephemeral(NID_secp256k1, &reused), nullptr);
    EXPECT_FALSE(reused);
}
