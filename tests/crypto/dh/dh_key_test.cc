// Diffie-Hellman keys: shared secrets against the TLS library's own
// derivation, the flat DhKey_ interface, and the edge cases of peer values.
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "crypto/crypto_lines_test_support.h"
#include "crypto/dh/dh_test_support.h"
#include "crypto/dh/dhkey.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/rsa/rsa_test_support.h"

using DhKeyPtr = std::unique_ptr<hvDhKey, void (*)(hvDhKey *)>;

// The pointer owns DhKey_create's result and releases it with DhKey_destroy; a null result makes
// ASSERT_TRUE(key) fail in the tests.
static DhKeyPtr make_key(const char *group, int bits = 0)
{
    return DhKeyPtr(DhKey_create(group, bits), DhKey_destroy);
}

// Returns big-endian bytes left-padded with zeros to len; every caller picks a len large enough
// for the value to fit.
static Bytes bn_bytes(const BIGNUM *bn, int len)
{
    Bytes bytes(static_cast<size_t>(len));
    BN_bn2binpad(bn, bytes.data(), len);
    return bytes;
}

// A DH key of the TLS library in the group: a new pair, or only the public
// value given.
static EVP_PKEY *tool_dh_key(const fwDhParams &group, const Bytes *pub)
{
    // Builds p and g from the table's big-endian bytes. With pub, the key is public-only; without
    // it, a parameters-only key is made and then replaced by a freshly generated pair.
    BIGNUM *p = BN_bin2bn(group.Mod(), group.ModLen(), nullptr);
    BIGNUM *g = BN_bin2bn(group.Gen(), group.GenLen(), nullptr);
    BIGNUM *y = pub ? BN_bin2bn(pub->data(), static_cast<int>(pub->size()), nullptr) : nullptr;
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, p);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, g);
    if (y)
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PUB_KEY, y);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY *key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    // The selection must match what params holds: a public key when y was pushed, and domain
    // parameters otherwise.
    EVP_PKEY_fromdata(ctx, &key, y ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEY_PARAMETERS, params);
    EVP_PKEY_CTX_free(ctx);
    if (!y) {
        EVP_PKEY *pair = nullptr;
        ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_generate(ctx, &pair);
        EVP_PKEY_CTX_free(ctx);
        // The parameters-only key is freed once the pair has been generated from it; the pair is
        // what the caller owns and frees.
        EVP_PKEY_free(key);
        key = pair;
    }
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(y);
    BN_free(g);
    BN_free(p);
    return key;
}

// Each side derives with the other's public value, ours through Derive and the TLS library's
// through EVP_PKEY_derive, and the two secrets must match byte for byte.
TEST_F(DhTableTest, SecretsEqualTheToolLibrarysDerivation)
{
    for (const char *name : {"isakmp", "isakmp1024", "isakmp1536", "group14", "skip512", "skip1024"}) {
        SCOPED_TRACE(name);
        fwDhParams group(name, 0);
        hvSDH ours(group, 0);
        ASSERT_TRUE(ours.OK());
        EVP_PKEY *theirs = tool_dh_key(group, nullptr);
        ASSERT_NE(theirs, nullptr);
        BIGNUM *their_y = nullptr;
        EVP_PKEY_get_bn_param(theirs, OSSL_PKEY_PARAM_PUB_KEY, &their_y);
        // Their public value is padded to the modulus length; a value one byte longer is refused,
        // as the range test shows.
        Bytes their_pub = bn_bytes(their_y, group.ModLen());
        BN_free(their_y);

        Bytes mine(static_cast<size_t>(group.ModLen()));
        ASSERT_EQ(ours.Derive(FW_PKOP_RAW, their_pub.data(), static_cast<int>(their_pub.size()), mine.data(),
                              static_cast<int>(mine.size())),
                  group.ModLen());

        Bytes our_pub(static_cast<size_t>(group.ModLen()));
        ASSERT_EQ(ours.GetDHRawPublic(our_pub.data(), static_cast<int>(our_pub.size())), group.ModLen());
        EVP_PKEY *peer = tool_dh_key(group, &our_pub);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(theirs, nullptr);
        ASSERT_EQ(EVP_PKEY_derive_init(ctx), 1);
        // Padding makes the library's secret the full modulus length, like Derive's output;
        // without it, a secret with a leading zero byte would come out shorter and the comparison
        // would fail about once in 256 runs.
        EVP_PKEY_CTX_set_dh_pad(ctx, 1);
        ASSERT_EQ(EVP_PKEY_derive_set_peer(ctx, peer), 1);
        Bytes want(static_cast<size_t>(group.ModLen()));
        size_t len = want.size();
        ASSERT_EQ(EVP_PKEY_derive(ctx, want.data(), &len), 1);
        EXPECT_EQ(hex(mine), hex(want));
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(peer);
        EVP_PKEY_free(theirs);
    }
}

TEST_F(DhTableTest, PublicValueIsThePowerOfThePrivateOne)
{
    // With and without the group's precomputation.
    for (bool precomputed : {false, true}) {
        SCOPED_TRACE(precomputed);
        if (precomputed) {
            // The precomputation added on the second pass is what makes the debug line appear;
            // lines is created after it, so only the lines from key creation are checked.
            ASSERT_EQ(DHPreCompute_AddGroup("rvq512"), 0);
        }
        DebugLines lines;
        DhKeyPtr key = make_key("rvq512");
        ASSERT_TRUE(key);
        EXPECT_EQ(lines.has("with the pre computation"), precomputed);
        // rvq512 keys have at most 16 bytes of private value, which matches the group's 128
        // private bits.
        EXPECT_LE(BN_num_bytes(key->Private()), 16);
        BIGNUM *p = nullptr;
        BIGNUM *g = nullptr;
        // get_dhparams_2BN gives new BIGNUMs for p and g that the caller frees; the public value
        // is checked as g raised to the private value mod p.
        ASSERT_EQ(get_dhparams_2BN("rvq512", &p, &g), 0);
        BIGNUM *want = BN_new();
        BN_CTX *ctx = BN_CTX_new();
        BN_mod_exp(want, g, key->Private(), p, ctx);
        EXPECT_EQ(BN_cmp(want, key->Public()), 0);
        BN_CTX_free(ctx);
        BN_free(want);
        BN_free(p);
        BN_free(g);
    }
}

// Derive with a peer value given as a number relative to the modulus.
static int derive_with(hvDhKey *key, const Bytes &peer)
{
    // Returns Derive's result, using an output buffer of the modulus length.
    Bytes out(static_cast<size_t>(key->ModLen()));
    return key->Derive(FW_PKOP_RAW, peer.data(), static_cast<int>(peer.size()), out.data(),
                       static_cast<int>(out.size()));
}

TEST_F(DhTableTest, PeerValuesOutsideTheRangeAreRefused)
{
    for (const char *name : {"skip1024", "rvq512"}) {
        SCOPED_TRACE(name);
        DhKeyPtr key = make_key(name);
        ASSERT_TRUE(key);
        const BIGNUM *p = key->Modulus();
        int len = key->ModLen();
        // Only values from 2 through p - 2 are accepted. 0, 1, p - 1, p, p + 2 and a value padded
        // one byte past the modulus length are all refused with -1.
        struct Case {
            const char *what;
            long offset; // from p; below -len: the value -offset - len itself
            int extra;   // leading zero bytes beyond the modulus length
            int rc;
        };
        const Case cases[] = {
            {"zero", -1000 - 0, 0, -1}, {"one", -1000 - 1, 0, -1},
            {"two", -1000 - 2, 0, len}, {"p - 2", -2, 0, len},
            {"p - 1", -1, 0, -1},       {"p", 0, 0, -1},
            {"p + 2", 2, 0, -1},        {"two, one byte too long", -1000 - 2, 1, -1},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            BIGNUM *v = BN_new();
            // Offsets at or below -1000 stand for a small value: -1000 gives 0, -1001 gives 1, and
            // -1002 gives 2.
            if (c.offset <= -1000)
                BN_set_word(v, static_cast<BN_ULONG>(-(c.offset + 1000)));
            else {
                BN_copy(v, p);
                if (c.offset < 0)
                    BN_sub_word(v, static_cast<BN_ULONG>(-c.offset));
                else
                    BN_add_word(v, static_cast<BN_ULONG>(c.offset));
            }
            // The width is at least the modulus length so that p + 2 still fits; for skip1024, two
            // becomes 128 bytes, or 129 with one extra leading zero.
            int width = std::max(len, BN_num_bytes(v)) + c.extra;
            EXPECT_EQ(derive_with(key.get(), bn_bytes(v, width)), c.rc);
            BN_free(v);
        }
    }
}

TEST_F(DhTableTest, DefaultGroupAndSetForm)
{
    // A null, empty or "fw" group name selects rvq512, which the set form records as an empty
    // dhparams_id; DhKey_fromset must then rebuild the same key and hash.
    for (const char *name : {static_cast<const char *>(nullptr), "", "fw"}) {
        SCOPED_TRACE(name ? name : "(null)");
        DhKeyPtr key = make_key(name);
        ASSERT_TRUE(key);
        EXPECT_STREQ(key->Group(), "rvq512");
        fwset *set = DhKey_toset(key.get());
        ASSERT_NE(set, nullptr);
        EXPECT_STREQ(fwobj_get(set, "dhparams_id"), "");
        DhKeyPtr back(DhKey_fromset(set), DhKey_destroy);
        ASSERT_TRUE(back);
        EXPECT_EQ(BN_cmp(back->Public(), key->Public()), 0);
        EXPECT_EQ(BN_cmp(back->Private(), key->Private()), 0);
        EXPECT_STREQ(DhKey_gethash(back.get()), DhKey_gethash(key.get()));
        fwobj_destroy(set);
    }
    // Another group is named in the set.
    DhKeyPtr skip = make_key("skip512");
    fwset *set = DhKey_toset(skip.get());
    EXPECT_STREQ(fwobj_get(set, "dhparams_id"), "skip512");
    fwobj_destroy(set);
}

TEST_F(DhTableTest, SetsThatGiveNoKey)
{
    DhKeyPtr key = make_key("skip512");
    fwset *no_public = DhKey_toset(key.get());
    fwobj_remove(no_public, "public");
    fwset *long_public = DhKey_toset(key.get());
    BIGNUM *big = BN_new();
    // Setting bit 515 makes a 516-bit, 65-byte value, one byte longer than skip512's 64-byte
    // modulus.
    BN_set_bit(big, 64 * 8 + 3);
    fwBN2SetValue(long_public, "public", big);
    BN_free(big);
    fwset *unknown_group = DhKey_toset(key.get());
    fwobj_put(unknown_group, "dhparams_id", "nosuchgroup");
    // The loop destroys each of the three sets after checking that it yields neither a key nor a
    // binary hash.
    for (fwset *set : {no_public, long_public, unknown_group}) {
        EXPECT_EQ(DhKey_fromset(set), nullptr);
        EXPECT_EQ(DhKey_binaryhash_fromset(set), nullptr);
        fwobj_destroy(set);
    }
    EXPECT_EQ(DhKey_fromset(nullptr), nullptr);
    EXPECT_EQ(DhKey_toset(nullptr), nullptr);
}

TEST_F(DhTableTest, ShortPrivateLengthsTakeTheGroupsDefault)
{
    // 40 bits (5 bytes) is below 16 bytes; 1000 bits is above the modulus.
    for (int bits : {40, 1000}) {
        DhKeyPtr key = make_key("skip512", bits);
        ASSERT_TRUE(key);
        // Only bounds are checked, because leading zero bytes can make the private value shorter
        // than its bit count; 16 bytes is skip512's default, and more than 5 shows that the 40
        // bits were not taken.
        EXPECT_LE(BN_num_bytes(key->Private()), 16) << bits;
        EXPECT_GT(BN_num_bytes(key->Private()), 5) << bits;
    }
}

TEST_F(DhTableTest, FlatSecretIsLeastSignificantByteFirst)
{
    DhKeyPtr a = make_key("skip1024");
    DhKeyPtr b = make_key("skip1024");
    Bytes ab(8);
    Bytes ba(8);
    // DhKey_genkey gives the same 8 bytes whichever key comes first, and they are the last 8 bytes
    // of the full big-endian secret in reverse order.
    ASSERT_EQ(DhKey_genkey(a.get(), b.get(), ab.data(), 8), 8);
    ASSERT_EQ(DhKey_genkey(b.get(), a.get(), ba.data(), 8), 8);
    EXPECT_EQ(hex(ab), hex(ba));
    Bytes pub = bn_bytes(b->Public(), a->ModLen());
    Bytes full(static_cast<size_t>(a->ModLen()));
    ASSERT_EQ(a->Derive(FW_PKOP_RAW, pub.data(), static_cast<int>(pub.size()), full.data(),
                        static_cast<int>(full.size())),
              a->ModLen());
    // The reverse iterators take full[127], full[126] and so on down to full[120] from skip1024's
    // 128-byte secret.
    Bytes tail(full.rbegin(), full.rbegin() + 8);
    EXPECT_EQ(hex(ab), hex(tail));
    // A public-only key takes the peer's private value.
    fwset *set = DhKey_toset(a.get());
    fwobj_remove(set, "private");
    DhKeyPtr a_public(DhKey_fromset(set), DhKey_destroy);
    fwobj_destroy(set);
    ASSERT_TRUE(a_public);
    Bytes swapped(8);
    EXPECT_EQ(DhKey_genkey(a_public.get(), b.get(), swapped.data(), 8), 8);
    EXPECT_EQ(hex(swapped), hex(ab));
    // A longer output gets the modulus length.
    Bytes whole(200);
    EXPECT_EQ(DhKey_genkey(a.get(), b.get(), whole.data(), 200), 128);
    // A null peer, or two keys with no private value between them, gives -1.
    EXPECT_EQ(DhKey_genkey(a.get(), nullptr, whole.data(), 8), -1);
    EXPECT_EQ(DhKey_genkey(a_public.get(), a_public.get(), whole.data(), 8), -1);
}

TEST_F(DhTableTest, HashFoldsThePublicValueIntoSixBytes)
{
    DhKeyPtr key = make_key("skip512");
    Bytes y = bn_bytes(key->Public(), key->ModLen());
    unsigned char want[6] = {};
    // Byte j, counted from the least significant end, is folded into slot j % 6; for skip512's 64
    // bytes, slots 0 to 3 take 11 bytes each and slots 4 and 5 take 10.
    for (size_t j = 0; j < y.size(); ++j)
        want[j % 6] ^= y[y.size() - 1 - j];
    // DhKey_gethash gives the six bytes as hex text, while DhKey_binaryhash_fromset gives the same
    // six bytes raw from the set form.
    EXPECT_EQ(DhKey_gethash(key.get()), hex(want, 6));
    fwset *set = DhKey_toset(key.get());
    const unsigned char *binary = DhKey_binaryhash_fromset(set);
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(hex(binary, 6), hex(want, 6));
    fwobj_destroy(set);
    EXPECT_STREQ(DhKey_gethash(nullptr), "Error");
}

TEST_F(DhTableTest, KeyKindAnswers)
{
    DhKeyPtr key = make_key("skip1024");
    EXPECT_EQ(key->algorithm(), FW_PK_ALG_DH);
    EXPECT_EQ(key->Flags(), 0x521);
    EXPECT_STREQ(key->ClassName(), "hvSDH_imp");
    EXPECT_EQ(key->GetLen(FW_PK_LEN_BITS), 1024);
    EXPECT_EQ(key->GetLen(FW_PK_LEN_BLOCK), -1);
    // With a null buffer, Export and Derive report the length they need, 128 for skip1024; a
    // buffer one byte short gives -1.
    EXPECT_EQ(key->Export(FW_PK_FORMAT_DH_PUBLIC, nullptr, 0), 128);
    Bytes raw(128);
    EXPECT_EQ(key->Export(FW_PK_FORMAT_DH_PUBLIC, raw.data(), 127), -1);
    EXPECT_EQ(key->Export(FW_PK_FORMAT_DH_PUBLIC, raw.data(), 128), 128);
    EXPECT_EQ(hex(raw), hex(bn_bytes(key->Public(), 128)));
    // The public DER format is not offered for a DH key, so this export is refused.
    EXPECT_EQ(key->Export(FW_PK_FORMAT_PUBLIC_DER, raw.data(), 128), -1);
    EXPECT_EQ(key->Derive(FW_PKOP_RAW, raw.data(), 128, nullptr, 0), 128);
    EXPECT_EQ(key->Derive(FW_PKOP_RAW, raw.data(), 128, raw.data(), 127), -1);
    EXPECT_EQ(key->Derive(FW_PKOP_RAW, nullptr, 128, raw.data(), 128), -1);
    // DH keys have no public DER form.
    EXPECT_EQ(fwPubKey_Equal(key.get(), key.get()), 0);
    // A null key passed to the generic fwPubKey_Derive gives FW_PK_NO_KEY rather than -1.
    EXPECT_EQ(fwPubKey_Derive(nullptr, FW_PKOP_RAW, raw.data(), 128, raw.data(), 128), FW_PK_NO_KEY);
}

// Counts its calls through the int behind context, then returns an hvSDH key for the group and bit
// count it is given.
static fwPubKey *counting_routine(void *context, const fwDhParams &group, int bits)
{
    ++*static_cast<int *>(context);
    return new hvSDH(group, bits);
}

TEST_F(DhTableTest, NewKeyRoutine)
{
    EXPECT_TRUE(fwIsSW_DH());
    EXPECT_EQ(fwNewDHKey("unknown", 0), nullptr);
    fwPubKey *key = fwNewDHKey("group14", 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetLen(FW_PK_LEN_BITS), 2048);
    fwFreePubKey(key);

    int calls = 0;
    // While a custom routine is installed, fwIsSW_DH answers false; passing null restores the
    // default routine, which no longer raises the count.
    fwSetNewDHKey_func(counting_routine, &calls);
    EXPECT_FALSE(fwIsSW_DH());
    key = fwNewDHKey("skip512", 0);
    EXPECT_EQ(calls, 1);
    fwFreePubKey(key);
    fwSetNewDHKey_func(nullptr, &calls);
    EXPECT_TRUE(fwIsSW_DH());
    fwFreePubKey(fwNewDHKey("skip512", 0));
    EXPECT_EQ(calls, 1);

    BIGNUM *p = nullptr;
    BIGNUM *g = nullptr;
    // get_dhparams_2BN refuses both an unknown group and a null output pointer with -1.
    EXPECT_EQ(get_dhparams_2BN("unknown", &p, &g), -1);
    EXPECT_EQ(get_dhparams_2BN("skip512", nullptr, &g), -1);
}

TEST_F(DhTableTest, DefaultRoutineGivesNoKeyThatIsNotOk)
{
    // A loaded group whose even modulus allows no exponentiation.
    std::string even = group_mod_hex("skip512");
    // Replacing the last hex digit with 0 makes the modulus even; the load still succeeds, but
    // both key routines then give null.
    even.back() = '0';
    ASSERT_EQ(load({group("SKIP_DH_parameters", "skip512", even, "02")}), 0);
    EXPECT_EQ(fwNewDHKey("skip512", 0), nullptr);
    EXPECT_EQ(DhKey_create("skip512", 0), nullptr);
}
