// ECDSA keys: the three curves imported in every form, signatures both
// ways with the openssl tool, and the edge cases of the key's operations.
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <memory>

#include "base/set/fwobj.h"
#include "crypto/crypto_lines_test_support.h"
#include "crypto/ec/ec_test_support.h"
#include "crypto/ec/internal/ec_key_api.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "crypto/pkcs1/pkcs1.h"
#include "crypto/util/ossl_owner.h"

using EcdsaPtr = std::unique_ptr<hvECDSA, KeyRelease>;

namespace {
// sig_size is the longest DER signature: a SEQUENCE of r and s, each an INTEGER of up to the
// order's bytes plus a sign byte. P-256 gives 2 + 2 x (2 + 33) = 72 and P-384 gives 2 + 2 x (2 +
// 49) = 104. P-521's 66-byte values need no sign byte but a three-byte header: 3 + 2 x (2 + 66) =
// 139.
struct CurveCase {
    int nid;
    const char *tool_name;
    int order_bits;
    int sig_size;
};
} // namespace

static const CurveCase curves[] = {
    {NID_X9_62_prime256v1, "P-256", 256, 72},
    {NID_secp384r1, "P-384", 384, 104},
    {NID_secp521r1, "P-521", 521, 139},
};

// Imports data in the given format for curve nid into a key the pointer releases through
// KeyRelease.
static EcdsaPtr import(fwPK_Format format, const Bytes &data, int nid)
{
    return EcdsaPtr(new hvECDSA(format, data.data(), static_cast<int>(data.size()), nid));
}

// The size argument is the set form's size; 8 instead makes the key not OK.
static EcdsaPtr import_set(fwset *set, int nid)
{
    return EcdsaPtr(new hvECDSA(FW_PK_FORMAT_SET, set, FW_PK_SET_FORM_SIZE, nid));
}

// The compressed octets of an uncompressed point.
static Bytes compressed(const Bytes &point)
{
    // SEC1 compression is X with prefix 0x02 for an even Y or 0x03 for an odd one, read from Y's
    // last byte. A 65-byte P-256 point gives 33 bytes.
    size_t half = (point.size() - 1) / 2;
    Bytes out{static_cast<unsigned char>(0x02 | (point.back() & 1))};
    out.insert(out.end(), point.begin() + 1, point.begin() + 1 + static_cast<long>(half));
    return out;
}

TEST_F(EcTest, ToolKeysImportInEveryForm)
{
    for (const CurveCase &curve : curves) {
        SCOPED_TRACE(curve.tool_name);
        ToolEcKey tool = tool_ec_key(dir, curve.tool_name, "key");
        Bytes der = tool_bytes("ec -in " + tool.pem + " -outform DER");
        EcdsaPtr priv = import(FW_PK_FORMAT_PRIVATE_DER, der, curve.nid);
        ASSERT_TRUE(priv->OK());
        // Every form carrying the private number is expected to report flags 0x559; the
        // public-only forms report 0x150.
        EXPECT_EQ(priv->Flags(), 0x559);
        EXPECT_EQ(priv->GetLen(FW_PK_LEN_BITS), curve.order_bits);
        EXPECT_EQ(priv->GetLen(FW_PK_LEN_BLOCK), curve.sig_size);
        // The public DER form is the uncompressed point, byte for byte the tool's.
        EXPECT_EQ(hex(exported(priv.get(), FW_PK_FORMAT_PUBLIC_DER)), hex(tool.point));

        fwset *set = nullptr;
        // The set form names its curve in a curve object holding the NID and the curve's comment.
        ASSERT_EQ(priv->Export(FW_PK_FORMAT_SET, &set, FW_PK_SET_FORM_SIZE), 0);
        fwset *curve_obj = fwobj_getobj(set, "curve", 0);
        ASSERT_NE(curve_obj, nullptr);
        EXPECT_EQ(fwobj_getnum(curve_obj, "NID", 0), curve.nid);
        EXPECT_STREQ(fwobj_get(curve_obj, "comment"), hvECDSA_curve_comment(curve.nid));

        struct Form {
            const char *what;
            EcdsaPtr key;
            int flags;
        };
        // Each form must import OK and hold the same public key as the DER import.
        Form forms[] = {
            {"point", import(FW_PK_FORMAT_PUBLIC_DER, tool.point, curve.nid), 0x150},
            {"compressed point", import(FW_PK_FORMAT_PUBLIC_DER, compressed(tool.point), curve.nid), 0x150},
            {"private DER again",
             import(FW_PK_FORMAT_PRIVATE_DER, exported(priv.get(), FW_PK_FORMAT_PRIVATE_DER), curve.nid),
             0x559},
            {"set", import_set(set, curve.nid), 0x559},
        };
        for (Form &form : forms) {
            SCOPED_TRACE(form.what);
            ASSERT_TRUE(form.key->OK());
            EXPECT_EQ(form.key->Flags(), form.flags);
            EXPECT_EQ(fwPubKey_Equal(form.key.get(), priv.get()), 1);
        }
        // Without the private member and with nid 0, the curve comes from the set's curve object
        // and the key is public only.
        fwobj_remove(set, "private");
        EcdsaPtr public_set = import_set(set, 0);
        EXPECT_EQ(public_set->Flags(), 0x150);
        fwobj_destroy(set);
    }
}

// Digests of 32, 48 and 64 bytes: on the larger curves the longer ones are
// taken whole or cut to the order's bits as the tool does.
TEST_F(EcTest, SignaturesHoldBothWaysWithTheTool)
{
    for (const CurveCase &curve : curves) {
        ToolEcKey tool = tool_ec_key(dir, curve.tool_name, "key");
        EcdsaPtr key =
            import(FW_PK_FORMAT_PRIVATE_DER, tool_bytes("ec -in " + tool.pem + " -outform DER"), curve.nid);
        ASSERT_TRUE(key->OK());
        for (int digest_len : {32, 48, 64}) {
            SCOPED_TRACE(testing::Message() << curve.tool_name << ", digest of " << digest_len);
            // 32 bytes fits every order; 48 and 64 exceed P-256's 32, and 64 exceeds P-384's 48.
            Bytes digest(static_cast<size_t>(digest_len));
            RAND_bytes(digest.data(), digest_len);
            std::string digest_file = write_file(dir, "digest", digest);

            Bytes sig(static_cast<size_t>(curve.sig_size));
            int len =
                key->Sign(FW_PKOP_RAW, FW_MD_SHA256, digest.data(), digest_len, sig.data(), curve.sig_size);
            ASSERT_GT(len, 0);
            sig.resize(static_cast<size_t>(len));
            std::string sig_file = write_file(dir, "ours.sig", sig);
            // The tool checks our signature with the public PEM over the raw digest file.
            std::string out = command_output("openssl pkeyutl -verify -pubin -inkey " + tool.pub_pem +
                                             " -in " + digest_file + " -sigfile " + sig_file + " 2>&1");
            EXPECT_NE(out.find("Signature Verified Successfully"), std::string::npos) << out;

            Bytes theirs = tool_bytes("pkeyutl -sign -inkey " + tool.pem + " -in " + digest_file);
            ASSERT_FALSE(theirs.empty());
            EcdsaPtr pub = import(FW_PK_FORMAT_PUBLIC_DER, tool.point, curve.nid);
            // Verify returns 0 for a signature that holds and FW_PK_BAD for one that does not, as
            // below.
            EXPECT_EQ(pub->Verify(FW_PKOP_RAW, FW_MD_SHA256, digest.data(), digest_len, theirs.data(),
                                  static_cast<int>(theirs.size())),
                      0);
            // The mode and digest type are not used: the data is not wrapped.
            EXPECT_EQ(pub->Verify(FW_PKOP_DIGEST, FW_MD_MD5, digest.data(), digest_len, theirs.data(),
                                  static_cast<int>(theirs.size())),
                      0);
            // One flipped bit in the digest makes the tool's signature fail.
            digest[0] ^= 1;
            EXPECT_EQ(pub->Verify(FW_PKOP_RAW, FW_MD_SHA256, digest.data(), digest_len, theirs.data(),
                                  static_cast<int>(theirs.size())),
                      FW_PK_BAD);
        }
    }
}

TEST_F(EcTest, SignOutcomes)
{
    EcdsaPtr key(new hvECDSA(NID_secp384r1));
    ASSERT_TRUE(key->OK());
    unsigned char digest[32] = {1, 2, 3};
    unsigned char sig[200];
    for (const CurveCase &curve : curves) {
        EcdsaPtr other(new hvECDSA(curve.nid));
        // With no output buffer, Sign returns the size it needs: the curve's sig_size.
        EXPECT_EQ(other->Sign(FW_PKOP_RAW, FW_MD_SHA256, digest, 32, nullptr, 0), curve.sig_size);
    }
    Bytes point = exported(key.get(), FW_PK_FORMAT_PUBLIC_DER);
    EcdsaPtr pub = import(FW_PK_FORMAT_PUBLIC_DER, point, NID_secp384r1);
    // This curve name gives a key that is not OK.
    EcdsaPtr not_ok(new hvECDSA("secp256r1"));
    struct Case {
        const char *what;
        hvECDSA *key;
        int mode;
        fw_md_type md;
        const unsigned char *in;
        int in_len;
        int cap;
        int rc; // 1: a signature
    };
    // The cap 103 is one under P-384's 104 and is refused whatever the signature's real length.
    // MD4 has no DigestInfo to wrap. A public-only key cannot sign, and a key that is not OK has
    // nothing to sign with.
    const Case cases[] = {
        {"raw", key.get(), FW_PKOP_RAW, FW_MD_SHA256, digest, 32, 200, 1},
        {"raw or digest", key.get(), FW_PKOP_RAW_OR_DIGEST, FW_MD_SHA256, digest, 32, 200, 1},
        {"digest", key.get(), FW_PKOP_DIGEST, FW_MD_SHA256, digest, 32, 200, 1},
        {"digest 2", key.get(), FW_PKOP_DIGEST_2, FW_MD_SHA1, digest, 20, 200, 1},
        {"no DigestInfo for MD4", key.get(), FW_PKOP_DIGEST, FW_MD_MD4, digest, 16, 200,
         FW_PK_NO_DIGEST_INFO},
        {"unknown mode", key.get(), 7, FW_MD_SHA256, digest, 32, 200, FW_PK_UNSUPPORTED},
        {"short output", key.get(), FW_PKOP_RAW, FW_MD_SHA256, digest, 32, 103, FW_PK_SHORT_OUTPUT},
        {"no data", key.get(), FW_PKOP_RAW, FW_MD_SHA256, nullptr, 32, 200, FW_PK_BAD_ARG},
        {"empty data", key.get(), FW_PKOP_RAW, FW_MD_SHA256, digest, 0, 200, FW_PK_BAD_ARG},
        {"public only", pub.get(), FW_PKOP_RAW, FW_MD_SHA256, digest, 32, 200, FW_PK_UNSUPPORTED},
        {"not OK", not_ok.get(), FW_PKOP_RAW, FW_MD_SHA256, digest, 32, 200, FW_PK_NO_KEY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int rc = c.key->Sign(static_cast<fwPKop_type>(c.mode), c.md, c.in, c.in_len, sig, c.cap);
        if (c.rc != 1) {
            EXPECT_EQ(rc, c.rc);
            continue;
        }
        ASSERT_GT(rc, 0);
        // Modes 0 and 2 signed the DigestInfo instead (below).
        bool raw = c.mode == FW_PKOP_RAW || c.mode == FW_PKOP_RAW_OR_DIGEST;
        // The raw modes signed the input itself, so a plain verify of it holds; the digest modes
        // did not.
        EXPECT_EQ(pub->Verify(FW_PKOP_RAW, c.md, c.in, c.in_len, sig, rc), raw ? 0 : FW_PK_BAD);
    }
    // A mode-0 signature covers the DigestInfo, which it cuts to the order's bits.
    int len = key->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest, 32, sig, 200);
    ASSERT_GT(len, 0);
    hvBinBuf info;
    // The SHA-256 DigestInfo is a 19-byte prefix followed by the 32-byte digest, 51 bytes in all.
    ASSERT_GT(hvPKCS1DigestInfo(digest, 32, FW_MD_SHA256, info), 0);
    EXPECT_EQ(pub->Verify(FW_PKOP_RAW, FW_MD_SHA256, info.Data(), static_cast<int>(info.Len()), sig, len), 0);
    // Only its first 48 bytes (P-384's 384 order bits) were signed, so the cut data verifies too.
    EXPECT_EQ(pub->Verify(FW_PKOP_RAW, FW_MD_SHA256, info.Data(), 48, sig, len), 0);
}

TEST_F(EcTest, VerifyOutcomes)
{
    EcdsaPtr key(new hvECDSA(NID_X9_62_prime256v1));
    unsigned char data[32] = {9};
    unsigned char sig[72];
    int len = key->Sign(FW_PKOP_RAW, FW_MD_SHA256, data, 32, sig, 72);
    ASSERT_GT(len, 0);
    EcdsaPtr not_ok(new hvECDSA("nosuchcurve"));
    EXPECT_EQ(key->Verify(FW_PKOP_RAW, FW_MD_SHA256, data, 32, sig, len), 0);
    // A curve name that is not taken gives FW_PK_NO_KEY; a negative length, a null signature or
    // empty data gives FW_PK_BAD_ARG.
    EXPECT_EQ(not_ok->Verify(FW_PKOP_RAW, FW_MD_SHA256, data, 32, sig, len), FW_PK_NO_KEY);
    EXPECT_EQ(key->Verify(FW_PKOP_RAW, FW_MD_SHA256, data, 32, sig, -1), FW_PK_BAD_ARG);
    EXPECT_EQ(key->Verify(FW_PKOP_RAW, FW_MD_SHA256, data, 32, nullptr, len), FW_PK_BAD_ARG);
    EXPECT_EQ(key->Verify(FW_PKOP_RAW, FW_MD_SHA256, data, 0, sig, len), FW_PK_BAD_ARG);
    // Not a DER signature at all: the library's error.
    EXPECT_EQ(key->Verify(FW_PKOP_RAW, FW_MD_SHA256, data, 32, data, 32), FW_PK_FAILED);
}

TEST_F(EcTest, PrecomputedValuesSignOnce)
{
    EcdsaPtr key(new hvECDSA(NID_X9_62_prime256v1));
    OsslPtr<EC_KEY> ec(EC_KEY_by_nid_with_precompute(NID_X9_62_prime256v1));
    // The group of the precomputed P-256 key, the curve the key signs on.
    const EC_GROUP *group = eckey__group(ec.get());
    // kinv = k^-1 mod n and r = (kG).x mod n for a random k.
    BN_CTX *ctx = BN_CTX_new();
    const BIGNUM *order = EC_GROUP_get0_order(group);
    BIGNUM *k = BN_new();
    BIGNUM *r = BN_new();
    BIGNUM *kinv = BN_new();
    EC_POINT *point = EC_POINT_new(group);
    BN_rand_range(k, order);
    EC_POINT_mul(group, point, k, nullptr, nullptr, ctx);
    EC_POINT_get_affine_coordinates(group, point, r, nullptr, ctx);
    BN_nnmod(r, r, order, ctx);
    BN_mod_inverse(kinv, k, order, ctx);
    unsigned char data[32] = {7};
    unsigned char sig[72];
    // Given kinv and r, Sign uses them in place of a fresh nonce; a signature that verifies shows
    // the two were consistent.
    int len = key->Sign(FW_PKOP_RAW, FW_MD_SHA256, data, 32, sig, 72, kinv, r);
    ASSERT_GT(len, 0);
    EXPECT_EQ(key->Verify(FW_PKOP_RAW, FW_MD_SHA256, data, 32, sig, len), 0);
    // The signature carries the r given.
    const unsigned char *p = sig;
    ECDSA_SIG *parsed = d2i_ECDSA_SIG(nullptr, &p, len);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(BN_cmp(ECDSA_SIG_get0_r(parsed), r), 0);
    ECDSA_SIG_free(parsed);
    EC_POINT_free(point);
    BN_free(kinv);
    BN_free(r);
    BN_free(k);
    BN_CTX_free(ctx);
}

TEST_F(EcTest, KeysThatAreNotOk)
{
    EcdsaPtr a(new hvECDSA(NID_X9_62_prime256v1));
    EcdsaPtr b(new hvECDSA(NID_X9_62_prime256v1));
    fwset *mixed = nullptr;
    ASSERT_EQ(a->Export(FW_PK_FORMAT_SET, &mixed, FW_PK_SET_FORM_SIZE), 0);
    fwset *b_set = nullptr;
    ASSERT_EQ(b->Export(FW_PK_FORMAT_SET, &b_set, FW_PK_SET_FORM_SIZE), 0);
    // a's point with b's private key: the two do not belong together.
    fwobj_putobj(mixed, "private", fwobj_copy(fwobj_getobj(b_set, "private", 0)));
    fwset *no_curve = fwobj_copy(b_set);
    fwobj_remove(no_curve, "curve");
    fwset *other_curve = fwobj_copy(b_set);
    // A curve outside the table, one hvECDSA_curve_name has no name for.
    fwobj_putint(fwobj_getobj(other_curve, "curve", 0), "NID", NID_secp256k1);

    Bytes point = exported(a.get(), FW_PK_FORMAT_PUBLIC_DER);
    Bytes off_curve = point;
    // Flips the last byte of Y.
    off_curve.back() ^= 1;
    EcdsaPtr p384(new hvECDSA(NID_secp384r1));
    Bytes der384 = exported(p384.get(), FW_PK_FORMAT_PRIVATE_DER);

    struct Case {
        const char *what;
        EcdsaPtr key;
    };
    // Each import must fail as a whole: not OK, no flags, no length and nothing to export. The
    // set-form case passes size 8 instead of FW_PK_SET_FORM_SIZE.
    Case cases[] = {
        {"private key of another pair", import_set(mixed, 0)},
        {"set without curve", import_set(no_curve, 0)},
        {"set on a curve outside the table", import_set(other_curve, 0)},
        {"set form of a wrong size", EcdsaPtr(new hvECDSA(FW_PK_FORMAT_SET, b_set, 8, 0))},
        {"point off the curve", import(FW_PK_FORMAT_PUBLIC_DER, off_curve, NID_X9_62_prime256v1)},
        {"point on another curve", import(FW_PK_FORMAT_PUBLIC_DER, point, NID_secp384r1)},
        {"curve outside the table", import(FW_PK_FORMAT_PUBLIC_DER, point, NID_secp256k1)},
        {"DER of another curve", import(FW_PK_FORMAT_PRIVATE_DER, der384, NID_X9_62_prime256v1)},
        {"empty", import(FW_PK_FORMAT_PUBLIC_DER, Bytes(), NID_X9_62_prime256v1)},
        {"raw DH form", import(FW_PK_FORMAT_DH_PUBLIC, point, NID_X9_62_prime256v1)},
        {"unknown curve name", EcdsaPtr(new hvECDSA("secp256r1"))},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.key->OK());
        EXPECT_EQ(c.key->Flags(), 0);
        EXPECT_EQ(c.key->GetLen(FW_PK_LEN_BITS), -1);
        EXPECT_EQ(c.key->Export(FW_PK_FORMAT_PUBLIC_DER, nullptr, 0), FW_PK_NO_KEY);
    }
    // The plain import function returns no key for the off-curve point, and hvECDSA_is_ok tells it
    // apart from the good point.
    EXPECT_EQ(fwImportECDSAKey(FW_PK_FORMAT_PUBLIC_DER, off_curve.data(), static_cast<int>(off_curve.size()),
                               NID_X9_62_prime256v1),
              nullptr);
    EXPECT_FALSE(
        hvECDSA_is_ok(off_curve.data(), static_cast<int>(off_curve.size()), 0, NID_X9_62_prime256v1));
    EXPECT_TRUE(hvECDSA_is_ok(point.data(), static_cast<int>(point.size()), 0, NID_X9_62_prime256v1));
    for (fwset *set : {mixed, b_set, no_curve, other_curve})
        fwobj_destroy(set);
}

TEST_F(EcTest, KeyKindAnswers)
{
    EcdsaPtr by_name(new hvECDSA("secp384r1"));
    // A null name gives a 256-bit curve.
    EcdsaPtr deflt(new hvECDSA(static_cast<const char *>(nullptr)));
    EXPECT_EQ(by_name->GetLen(FW_PK_LEN_BITS), 384);
    EXPECT_EQ(deflt->GetLen(FW_PK_LEN_BITS), 256);
    // EC keys have no modulus length.
    EXPECT_EQ(by_name->GetLen(FW_PK_LEN_MODULUS), -1);
    EXPECT_EQ(by_name->algorithm(), FW_PK_ALG_ECDSA);
    EXPECT_STREQ(by_name->ClassName(), "hvECDSA");
    unsigned char buf[200];
    EXPECT_EQ(by_name->Encrypt(FW_PKOP_RAW, buf, 4, buf, 200), FW_PK_UNSUPPORTED);
    EXPECT_EQ(by_name->Decrypt(FW_PKOP_RAW, buf, 4, buf, 200), FW_PK_UNSUPPORTED);
    // P-384's public DER form is 1 + 2 x 48 = 97 bytes, so 96 is short and 97 is filled.
    EXPECT_EQ(by_name->Export(FW_PK_FORMAT_PUBLIC_DER, buf, 96), FW_PK_SHORT_OUTPUT);
    EXPECT_EQ(by_name->Export(FW_PK_FORMAT_PUBLIC_DER, buf, 97), 97);
    EXPECT_EQ(by_name->Export(FW_PK_FORMAT_DH_PUBLIC, buf, 200), FW_PK_UNSUPPORTED);
    // The set form needs the set form's size and an out pointer.
    EXPECT_EQ(by_name->Export(FW_PK_FORMAT_SET, buf, 8), FW_PK_BAD_ARG);
    EXPECT_EQ(by_name->Export(FW_PK_FORMAT_SET, nullptr, FW_PK_SET_FORM_SIZE), FW_PK_BAD_ARG);
    EXPECT_EQ(hvECDSA_curve_nid("secp521r1"), NID_secp521r1);
    EXPECT_EQ(hvECDSA_curve_name(NID_secp384r1), std::string("secp384r1"));
    EXPECT_EQ(hvECDSA_curve_name(NID_secp256k1), nullptr);
    DebugLines lines;
    // Herror writes a debug line naming the curve's NID and comment, which lines catches.
    by_name->Herror();
    EXPECT_TRUE(lines.has("ECDSA key from curve 715 \"NIST/SECG curve over a 384 bit prime field\""));
}
