// The software RSA key on its own: what it answers, the forms it imports and
// exports (held against the openssl tool's), and the codes of each
// operation.
#include <gtest/gtest.h>

#include <openssl/decoder.h>
#include <openssl/encoder.h>

#include <functional>
#include <string>

#include "base/set/fwobj.h"
#include "base/util/hvBinBuf.h"
#include "crypto/crypto_lines_test_support.h"
#include "crypto/pkcs1/rsa_formats.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/rsa/rsa_test_support.h"
#include "crypto/util/ossl_owner.h"

namespace {

// Whether the TLS library's generic decoder takes der as an RSAPublicKey
// that it encodes again to the same bytes.
bool library_takes_public(const Bytes &der)
{
    // The decoder writes the key it builds into this pointer; "type-specific" asks for the bare
    // PKCS#1 RSAPublicKey structure rather than a SubjectPublicKeyInfo.
    EVP_PKEY *decoded = nullptr;
    OsslPtr<OSSL_DECODER_CTX> ctx(OSSL_DECODER_CTX_new_for_pkey(&decoded, "DER", "type-specific", "RSA",
                                                                EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    // OSSL_DECODER_from_data moves p forward and counts left down as it reads, so left == 0 below
    // means every input byte was used and a trailing byte makes the input count as refused.
    const unsigned char *p = der.data();
    size_t left = der.size();
    bool read = ctx && OSSL_DECODER_from_data(ctx.get(), &p, &left) == 1 && left == 0;
    // The result goes into an owner before the early return, so a key decoded from input with
    // bytes left over is still freed.
    OsslPtr<EVP_PKEY> key(decoded);
    if (!read)
        return false;
    // The key is encoded again in the same DER, type-specific structure, so the bytes can be
    // compared with the input.
    OsslPtr<OSSL_ENCODER_CTX> enc(
        OSSL_ENCODER_CTX_new_for_pkey(key.get(), EVP_PKEY_PUBLIC_KEY, "DER", "type-specific", nullptr));
    unsigned char *out = nullptr;
    size_t out_len = 0;
    // With out null, OSSL_ENCODER_to_data allocates the output itself; the owner on the next line
    // frees it on every path.
    bool written = enc && OSSL_ENCODER_to_data(enc.get(), &out, &out_len) == 1;
    OsslBytes<unsigned char> again(out);
    // Input the decoder reads but would write differently also counts as refused, so the check
    // below also asks that each accepted input exports to exactly its own bytes.
    return written && Bytes(out, out + out_len) == der;
}

// The public form is read by a parse of its own: it takes what the
// library's decoder takes, the same numbers, and nothing else.
TEST(RsaKey, PublicFormTakenAsTheLibraryTakesIt)
{
    // Each real key comes from the tool's 2048-bit key; the hand-written cases are short DER
    // sequences whose labels name what is odd about them.
    const ToolKey &tool = tool_key(2048);
    // A copy of the tool's public key with one zero byte appended, for the trailing-data case.
    Bytes trailing = tool.rsa_public;
    trailing.push_back(0);
    const std::pair<const char *, Bytes> cases[] = {
        {"the tool's key", tool.rsa_public},
        {"the tool's key and a byte more", trailing},
        {"the tool's RSAPrivateKey", tool.pkcs1},
        {"the tool's SubjectPublicKeyInfo", tool.spki},
        {"small numbers", unhex("3006020105020103")},
        {"a modulus of zero", unhex("3006020100020103")},
        {"an exponent of zero", unhex("3006020105020100")},
        {"a zero before a high octet", unhex("300702020085020103")},
        {"a high octet alone (negative)", unhex("3006020185020103")},
        {"a zero before a low octet", unhex("300702020005020103")},
        {"an empty integer", unhex("30050200020103")},
        {"a third integer", unhex("3009020105020103020101")},
        {"one integer", unhex("3003020105")},
        {"a long length below 128", unhex("308106020105020103")},
        {"a length with a leading zero", unhex("30820006020105020103")},
        {"an indefinite length", unhex("30800201050201030000")},
        {"a set, not a sequence", unhex("3106020105020103")},
        {"an inner length past the end", unhex("3006020205020103")},
        {"cut short", unhex("30060201050201")},
        {"nothing but a header", unhex("3000")},
    };
    for (const auto &[what, der] : cases) {
        SCOPED_TRACE(what);
        // The library decides the expected outcome, so the table holds inputs only and no expected
        // results.
        bool want = library_takes_public(der);
        // The third argument 0 asks for the public form, as tool_evp elsewhere passes its private
        // flag there.
        OsslPtr<EVP_PKEY> key(hvRSA_from_buf(der.data(), static_cast<int>(der.size()), 0));
        ASSERT_EQ(key != nullptr, want);
        if (key) {
            hvBinBuf again;
            // Any input the parse accepts must export back byte for byte, compared as hex so a
            // failure shows readable bytes.
            ASSERT_EQ(hvRSA_to_buf(key.get(), again, 0), 0);
            EXPECT_EQ(hex(again.Data(), again.Len()), hex(der));
        }
    }
}

TEST(RsaKey, ImportsAndExportsTheToolsForms)
{
    // Three modulus sizes, each with a private object built from PKCS#1 and a public object built
    // from RSAPublicKey.
    for (int bits : {1024, 2048, 4096}) {
        SCOPED_TRACE(bits);
        const ToolKey &tool = tool_key(bits);
        KeyPtr priv = tool_key_object(bits);
        KeyPtr pub = tool_key_object(bits, false);
        ASSERT_TRUE(priv->OK());
        ASSERT_TRUE(pub->OK());
        EXPECT_EQ(exported(priv.get(), FW_PK_FORMAT_PRIVATE_DER), tool.pkcs1);
        EXPECT_EQ(exported(priv.get(), FW_PK_FORMAT_PUBLIC_DER), tool.rsa_public);
        EXPECT_EQ(exported(pub.get(), FW_PK_FORMAT_PUBLIC_DER), tool.rsa_public);
        // exported gives empty bytes when Export reports a length below 1, which is what a
        // public-only key gives for the private form.
        EXPECT_TRUE(exported(pub.get(), FW_PK_FORMAT_PRIVATE_DER).empty());
        // A private and a public object of the same key compare equal.
        EXPECT_EQ(fwPubKey_Equal(priv.get(), pub.get()), 1);

        // PKCS#8 and SubjectPublicKeyInfo come in through their PKCS#1 forms.
        Bytes pkcs8 = tool.pkcs8;
        int len = static_cast<int>(pkcs8.size());
        ASSERT_EQ(fwPKCS1fromPKCS8(pkcs8.data(), &len), 0);
        KeyPtr from_pkcs8(fwImportRSAKey(FW_PK_FORMAT_PRIVATE_DER, pkcs8.data(), len));
        ASSERT_NE(from_pkcs8, nullptr);
        EXPECT_EQ(exported(from_pkcs8.get(), FW_PK_FORMAT_PRIVATE_DER), tool.pkcs1);

        // fwPkInfo2RsaPk allocates both outputs; they are copied into the set and then released
        // with free.
        unsigned char *modulus = nullptr;
        unsigned char *exponent = nullptr;
        int modulus_len = 0;
        int exponent_len = 0;
        ASSERT_EQ(fwPkInfo2RsaPk(tool.spki.data(), static_cast<int>(tool.spki.size()), &modulus, &modulus_len,
                                 &exponent, &exponent_len),
                  0);
        // The flat set holds only the modulus and the public exponent, under the member names
        // "modulus" and "public".
        fwset *flat = fwobj_new("");
        fwobj_putbinary(flat, "modulus", modulus, modulus_len);
        fwobj_putbinary(flat, "public", exponent, exponent_len);
        free(modulus);
        free(exponent);
        KeyPtr from_spki(fwImportRSAKey_from_Set(flat));
        // The set is destroyed before the key is used, and the key still exports the tool's public
        // DER afterwards.
        fwobj_destroy(flat);
        ASSERT_NE(from_spki, nullptr);
        EXPECT_EQ(exported(from_spki.get(), FW_PK_FORMAT_PUBLIC_DER), tool.rsa_public);

        // The set form carries the tool's PKCS#8 and comes back whole.
        fwset *set = nullptr;
        // The set form passes the address of a set pointer with FW_PK_SET_FORM_SIZE as its length;
        // OperationCodes shows a length of 8 refused.
        ASSERT_EQ(priv->Export(FW_PK_FORMAT_SET, &set, FW_PK_SET_FORM_SIZE), 0);
        fwset *priv_member = fwobj_getobj(set, "private", 0);
        // The buffer has one spare byte, so a stored value one byte longer would fit and show in
        // the returned count; the spare byte is dropped before the bytes are compared.
        Bytes stored(tool.pkcs8.size() + 1);
        EXPECT_EQ(fwobj_getbinary(priv_member, "pkcs8", stored.data(), static_cast<int>(stored.size())),
                  static_cast<int>(tool.pkcs8.size()));
        stored.pop_back();
        EXPECT_EQ(stored, tool.pkcs8);
        // The same set, passed back with the same size, must give the tool's PKCS#1 again.
        KeyPtr from_set(fwImportRSAKey(FW_PK_FORMAT_SET, set, FW_PK_SET_FORM_SIZE));
        fwobj_destroy(set);
        ASSERT_NE(from_set, nullptr);
        EXPECT_EQ(exported(from_set.get(), FW_PK_FORMAT_PRIVATE_DER), tool.pkcs1);
    }
}

TEST(RsaKey, DescribesItself)
{
    KeyPtr priv = tool_key_object(2048);
    KeyPtr pub = tool_key_object(2048, false);
    // A key built from an empty DER sequence holds no numbers; it stands for an object with no key
    // in this test and in OperationCodes.
    KeyPtr none(new hvSRSA(FW_PK_FORMAT_PUBLIC_DER, "\x30\x00", 2));
    struct Case {
        fwPubKey *key;
        int ok;
        int flags;
        int bits;
        int bytes;
    };
    // Private and public objects of the same key report different flags; the object without a key
    // reports 0 flags and -1 for each length.
    const Case cases[] = {
        {priv.get(), 1, 0x559, 2048, 256},
        {pub.get(), 1, 0x150, 2048, 256},
        {none.get(), 0, 0, -1, -1},
    };
    for (const Case &c : cases) {
        // The flags are distinct for each case, so they name the case in a failure trace.
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(c.key->OK(), c.ok);
        EXPECT_EQ(c.key->algorithm(), FW_PK_ALG_RSA);
        // All three objects, including the one without a key, report the same implementation class
        // name.
        EXPECT_STREQ(c.key->ClassName(), "hvSRSA_imp");
        EXPECT_EQ(c.key->Flags(), c.flags);
        EXPECT_EQ(c.key->GetLen(FW_PK_LEN_BITS), c.bits);
        EXPECT_EQ(c.key->GetLen(FW_PK_LEN_BLOCK), c.bytes);
        // Block and modulus lengths are both the modulus in bytes: 2048 / 8 = 256.
        EXPECT_EQ(c.key->GetLen(FW_PK_LEN_MODULUS), c.bytes);
        // A length type of 3, outside the three named ones, gives -1 even for a working key.
        EXPECT_EQ(c.key->GetLen(static_cast<fwPK_Len_Type>(3)), -1);
    }

    // DebugLines collects debug output from its construction; clear() drops earlier lines so each
    // key's Herror output is checked alone.
    DebugLines lines;
    priv->Herror();
    EXPECT_TRUE(lines.has("Modulus:"));
    EXPECT_TRUE(lines.has("Public exponent: 65537 (0x10001)"));
    // Only the private key's description mentions the shortcut, and the public key's output is
    // checked below to leave it out.
    EXPECT_TRUE(lines.has("Private operation can use shortcut"));
    lines.clear();
    pub->Herror();
    EXPECT_TRUE(lines.has("Exponent: 65537 (0x10001)"));
    EXPECT_FALSE(lines.has("shortcut"));
    lines.clear();
    none->Herror();
    EXPECT_TRUE(lines.has("No RSA key"));
}

TEST(RsaKey, ImportRefusesWhatItCannotRead)
{
    const ToolKey &tool = tool_key(1024);
    DebugLines lines;
    // One empty set serves both set cases; it is destroyed after the loop.
    fwset *set = fwobj_new("");
    struct Case {
        const char *name;
        fwPK_Format format;
        const void *data;
        int len;
        const char *line;
    };
    // A null line means the case checks only the refusal and no debug text; PKCS#8 is refused here
    // because it must first pass through fwPKCS1fromPKCS8.
    const Case cases[] = {
        {"private as public", FW_PK_FORMAT_PUBLIC_DER, tool.pkcs1.data(), static_cast<int>(tool.pkcs1.size()),
         nullptr},
        {"public as private", FW_PK_FORMAT_PRIVATE_DER, tool.rsa_public.data(),
         static_cast<int>(tool.rsa_public.size()), nullptr},
        {"PKCS#8 as PKCS#1", FW_PK_FORMAT_PRIVATE_DER, tool.pkcs8.data(), static_cast<int>(tool.pkcs8.size()),
         nullptr},
        {"no data", FW_PK_FORMAT_PRIVATE_DER, nullptr, 10, nullptr},
        {"empty", FW_PK_FORMAT_PRIVATE_DER, tool.pkcs1.data(), 0, nullptr},
        {"set of size 8", FW_PK_FORMAT_SET, set, 8, "hvSRSA_imp: wrong pointer length 8"},
        {"empty set", FW_PK_FORMAT_SET, set, FW_PK_SET_FORM_SIZE, "hvRSA_from_set: failed to get rsa"},
        {"DH value", FW_PK_FORMAT_DH_PUBLIC, tool.rsa_public.data(), 10,
         "hvSRSA_imp: unsupported type to import: 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        // The constructor still gives an object, which reports OK() false, while fwImportRSAKey
        // gives null for the same input.
        KeyPtr key(new hvSRSA(c.format, c.data, c.len));
        EXPECT_FALSE(key->OK());
        EXPECT_EQ(fwImportRSAKey(c.format, c.data, c.len), nullptr);
        if (c.line) {
            EXPECT_TRUE(lines.has(c.line));
        }
    }
    fwobj_destroy(set);
    // The third argument of hvRSA_is_ok picks the private form: PKCS#1 passes as private but not
    // as public, and RSAPublicKey passes as public.
    EXPECT_EQ(hvRSA_is_ok(tool.pkcs1.data(), static_cast<int>(tool.pkcs1.size()), 1), 1);
    EXPECT_EQ(hvRSA_is_ok(tool.pkcs1.data(), static_cast<int>(tool.pkcs1.size()), 0), 0);
    EXPECT_EQ(hvRSA_is_ok(tool.rsa_public.data(), static_cast<int>(tool.rsa_public.size()), 0), 1);
}

TEST(RsaKey, OperationCodes)
{
    // A 1024-bit key, so each block, signature and ciphertext is 128 bytes.
    KeyPtr priv = tool_key_object(1024);
    KeyPtr pub = tool_key_object(1024, false);
    KeyPtr none(new hvSRSA(FW_PK_FORMAT_PUBLIC_DER, "\x30\x00", 2));
    // A 20-byte digest, the SHA-1 size; the signature made here is the one the verify and decrypt
    // cases use.
    Bytes digest = counting(1, 20);
    Bytes sig(128);
    ASSERT_EQ(priv->Sign(FW_PKOP_DIGEST, FW_MD_SHA1, digest.data(), 20, sig.data(), 128), 128);
    Bytes other = counting(2, 20);
    // The 256 bytes of 0xee serve as output room and as a garbage signature for the verify cases.
    Bytes buf(256, 0xee);
    // Both set exports are meant to fail; the check after the loop shows neither one wrote to this
    // pointer.
    fwset *set = nullptr;
    struct Case {
        const char *name;
        // Each call is wrapped in a function so it runs inside its own trace, after the debug
        // lines are cleared.
        std::function<int()> call;
        int result;
        const char *line;
    };
    const Case cases[] = {
        {"sign size", [&] { return priv->Sign(FW_PKOP_DIGEST, FW_MD_SHA1, digest.data(), 20, nullptr, 0); },
         128, nullptr},
        {"sign into 127",
         [&] { return priv->Sign(FW_PKOP_DIGEST, FW_MD_SHA1, digest.data(), 20, buf.data(), 127); },
         FW_PK_SHORT_OUTPUT, "hvSRSA_imp::Sign length too short"},
        {"sign without private",
         [&] { return pub->Sign(FW_PKOP_RAW, FW_MD_SHA1, digest.data(), 20, buf.data(), 256); },
         FW_PK_UNSUPPORTED, nullptr},
        {"sign mode 7",
         [&] {
             // 7 is not one of the named operations, and the log echoes it back.
             return priv->Sign(static_cast<fwPKop_type>(7), FW_MD_SHA1, digest.data(), 20, buf.data(), 256);
         },
         FW_PK_UNSUPPORTED, "hvSRSA_imp::Sign: unsupported op 7"},
        {"sign MD4 digest",
         [&] { return priv->Sign(FW_PKOP_DIGEST, FW_MD_MD4, digest.data(), 16, buf.data(), 256); },
         FW_PK_NO_DIGEST_INFO, nullptr},
        {"sign nothing",
         [&] { return priv->Sign(FW_PKOP_RAW, FW_MD_SHA1, digest.data(), 0, buf.data(), 256); },
         FW_PK_BAD_ARG, nullptr},
        {"sign too much raw",
         [&] { return priv->Sign(FW_PKOP_RAW, FW_MD_SHA1, buf.data(), 118, buf.data(), 256); }, FW_PK_FAILED,
         "hvSRSA_imp::Sign: failed"},
        {"verify",
         [&] { return pub->Verify(FW_PKOP_DIGEST, FW_MD_SHA1, digest.data(), 20, sig.data(), 128); }, 0,
         nullptr},
        {"verify 127 bytes",
         [&] { return pub->Verify(FW_PKOP_DIGEST, FW_MD_SHA1, digest.data(), 20, sig.data(), 127); },
         FW_PK_LEN_MISMATCH, "hvSRSA_imp::Verify: Signature length mismatch 127 != 128"},
        {"verify other message",
         [&] { return pub->Verify(FW_PKOP_DIGEST, FW_MD_SHA1, other.data(), 20, sig.data(), 128); },
         FW_PK_BAD, "hvSRSA_imp::Verify: different message signed"},
        {"verify raw",
         [&] { return pub->Verify(FW_PKOP_RAW, FW_MD_SHA1, digest.data(), 20, sig.data(), 128); }, FW_PK_BAD,
         "Decoded version:"},
        {"verify garbage",
         [&] { return pub->Verify(FW_PKOP_DIGEST, FW_MD_SHA1, digest.data(), 20, buf.data(), 128); },
         FW_PK_BAD, "hvSRSA_imp::Verify failed"},
        {"verify no data",
         [&] { return pub->Verify(FW_PKOP_DIGEST, FW_MD_SHA1, nullptr, 20, sig.data(), 128); }, FW_PK_BAD_ARG,
         nullptr},
        {"encrypt size", [&] { return pub->Encrypt(FW_PKOP_RAW, digest.data(), 20, nullptr, 0); }, 128,
         nullptr},
        {"encrypt into 127", [&] { return pub->Encrypt(FW_PKOP_RAW, digest.data(), 20, buf.data(), 127); },
         FW_PK_SHORT_OUTPUT, "hvSRSA_imp::Encrypt length to short"},
        {"encrypt too much", [&] { return pub->Encrypt(FW_PKOP_RAW, buf.data(), 118, buf.data(), 256); },
         FW_PK_FAILED, "hvSRSA_imp::Encryption failed"},
        {"decrypt garbage", [&] { return priv->Decrypt(FW_PKOP_RAW, sig.data(), 128, buf.data(), 256); },
         FW_PK_BAD, "hvSRSA_imp::Decrypt decryption failed"},
        {"decrypt no output", [&] { return priv->Decrypt(FW_PKOP_RAW, sig.data(), 128, nullptr, 256); },
         FW_PK_BAD_ARG, nullptr},
        {"export set of size 8", [&] { return priv->Export(FW_PK_FORMAT_SET, &set, 8); }, FW_PK_BAD_ARG,
         "hvSRSA_imp::Export: wrong pointer length 8"},
        {"export set to null", [&] { return priv->Export(FW_PK_FORMAT_SET, nullptr, FW_PK_SET_FORM_SIZE); },
         FW_PK_BAD_ARG, "hvSRSA_imp::Export: cannot assign to NULL pointer"},
        {"export DH value", [&] { return priv->Export(FW_PK_FORMAT_DH_PUBLIC, buf.data(), 256); },
         FW_PK_UNSUPPORTED, "hvSRSA_imp::Export: 3 not implemented"},
        {"export into 10", [&] { return priv->Export(FW_PK_FORMAT_PUBLIC_DER, buf.data(), 10); },
         FW_PK_SHORT_OUTPUT, nullptr},
        {"export private of public", [&] { return pub->Export(FW_PK_FORMAT_PRIVATE_DER, buf.data(), 256); },
         FW_PK_BAD_ARG, nullptr},
        {"no key: sign",
         [&] { return none->Sign(FW_PKOP_RAW, FW_MD_SHA1, digest.data(), 20, buf.data(), 256); },
         FW_PK_NO_KEY, nullptr},
        {"no key: verify",
         [&] { return none->Verify(FW_PKOP_RAW, FW_MD_SHA1, digest.data(), 20, sig.data(), 128); },
         FW_PK_NO_KEY, nullptr},
        {"no key: encrypt", [&] { return none->Encrypt(FW_PKOP_RAW, digest.data(), 20, buf.data(), 256); },
         FW_PK_NO_KEY, nullptr},
        {"no key: decrypt", [&] { return none->Decrypt(FW_PKOP_RAW, sig.data(), 128, buf.data(), 256); },
         FW_PK_NO_KEY, nullptr},
        {"no key: export", [&] { return none->Export(FW_PK_FORMAT_PUBLIC_DER, buf.data(), 256); },
         FW_PK_NO_KEY, nullptr},
    };
    // The collector starts after the table is built and is cleared before each call, so a case
    // sees only its own debug lines.
    DebugLines lines;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        EXPECT_EQ(c.call(), c.result);
        if (c.line) {
            EXPECT_TRUE(lines.has(c.line));
        }
    }
    // No failed export assigned the set pointer.
    EXPECT_EQ(set, nullptr);
}

TEST(RsaKey, DecryptIntoAShortBufferOnlyWhenItFits)
{
    KeyPtr priv = tool_key_object(1024);
    Bytes message = counting(0x41, 20);
    Bytes sealed(128);
    // The private object encrypts too, so a 128-byte block can be made to decrypt.
    ASSERT_EQ(priv->Encrypt(FW_PKOP_RAW, message.data(), 20, sealed.data(), 128), 128);

    DebugLines lines;
    Bytes small(16, 0xee);
    // The 20-byte plaintext does not fit in 16 bytes: the call fails with the two lengths in the
    // log and writes nothing.
    EXPECT_EQ(priv->Decrypt(FW_PKOP_RAW, sealed.data(), 128, small.data(), 16), FW_PK_LEN_MISMATCH);
    EXPECT_TRUE(lines.has("hvSRSA_imp::Decrypt value too long 20>16"));
    EXPECT_EQ(small, Bytes(16, 0xee)) << "the buffer is untouched";

    Bytes exact(20);
    EXPECT_EQ(priv->Decrypt(FW_PKOP_RAW, sealed.data(), 128, exact.data(), 20), 20);
    EXPECT_EQ(exact, message);
    Bytes roomy(300, 0xee);
    // A larger buffer still gives the plaintext length, 20, and only those first bytes are
    // compared.
    EXPECT_EQ(priv->Decrypt(FW_PKOP_RAW, sealed.data(), 128, roomy.data(), 300), 20);
    EXPECT_EQ(Bytes(roomy.begin(), roomy.begin() + 20), message);
}

TEST(RsaKey, SignModesAgreeWithVerifyModes)
{
    KeyPtr priv = tool_key_object(1024);
    Bytes digest = counting(7, 32);
    Bytes wrapped(128);
    Bytes raw(128);
    // FW_PKOP_DIGEST_2 makes a wrapped signature, while FW_PKOP_RAW_OR_DIGEST signs the digest
    // bytes as they are.
    ASSERT_EQ(priv->Sign(FW_PKOP_DIGEST_2, FW_MD_SHA256, digest.data(), 32, wrapped.data(), 128), 128);
    ASSERT_EQ(priv->Sign(FW_PKOP_RAW_OR_DIGEST, FW_MD_SHA256, digest.data(), 32, raw.data(), 128), 128);
    struct Case {
        fwPKop_type mode;
        const Bytes *sig;
        int result;
    };
    // FW_PKOP_RAW_OR_DIGEST verifies either kind, while FW_PKOP_RAW and FW_PKOP_DIGEST each refuse
    // the other kind.
    const Case cases[] = {
        {FW_PKOP_DIGEST, &wrapped, 0},
        {FW_PKOP_DIGEST_2, &wrapped, 0},
        {FW_PKOP_RAW_OR_DIGEST, &wrapped, 0},
        {FW_PKOP_RAW_OR_DIGEST, &raw, 0},
        {FW_PKOP_RAW, &raw, 0},
        {FW_PKOP_RAW, &wrapped, FW_PK_BAD},
        {FW_PKOP_DIGEST, &raw, FW_PK_BAD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.sig == &raw ? " raw" : " wrapped"));
        EXPECT_EQ(priv->Verify(c.mode, FW_MD_SHA256, digest.data(), 32, c.sig->data(), 128), c.result);
    }
}

} // namespace
