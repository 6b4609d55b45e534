// The entry points through which the library makes and hands out RSA keys:
// the replaceable import and generation routines, the generation's
// consistency test, and the exports to the TLS library's keys and to sets.
#include <gtest/gtest.h>

#include <openssl/core_names.h>

#include <string>

#include "base/set/fwobj.h"
#include "base/util/hvBinBuf.h"
#include "crypto/crypto_lines_test_support.h"
#include "crypto/crypto_registry_test_support.h"
#include "crypto/rsa/hvrsa.h"
#include "crypto/rsa/rsa_test_support.h"

namespace {

// What a hook saw. format is also input to tool_generation: 1 makes it hand out a public-only key.
struct Recorded {
    int calls = 0;
    void *context = nullptr;
    int format = -1;
    int bits = 0;
    int exponent = 0;
};

// A key kind that gives only a public DER (or nothing) and no set form.
class PublicOnly_imp : public fwPubKey_imp_vc {
public:
    explicit PublicOnly_imp(Bytes der) : der_(std::move(der)) {}
    int algorithm() override { return FW_PK_ALG_RSA; }
    int OK() override { return 1; }
    int Flags() override { return 0; }
    const char *ClassName() override { return "PublicOnly_imp"; }
    // Returns the DER length whatever dest is, copying only when dest is given and large enough,
    // so a null dest asks for the size; an empty DER or any other format gives FW_PK_UNSUPPORTED.
    int Export(fwPK_Format format, void *dest, int size) override
    {
        if (format != FW_PK_FORMAT_PUBLIC_DER || der_.empty())
            return FW_PK_UNSUPPORTED;
        if (dest && size >= static_cast<int>(der_.size()))
            std::copy(der_.begin(), der_.end(), static_cast<unsigned char *>(dest));
        return static_cast<int>(der_.size());
    }

private:
    Bytes der_;
};

class RsaHooks : public RegistryTest {
protected:
    // Both routines are reset to null, which brings back the default import, as the first test
    // shows, so a replaced routine does not reach a later test.
    void TearDown() override
    {
        fwSetImportRSAKey_func(nullptr, nullptr);
        fwSetGenRSAKey_func(nullptr, nullptr);
        RegistryTest::TearDown();
    }

    // Records the call and returns null, so every import through it fails.
    static fwPubKey *recording_import(void *context, fwPK_Format format, const void *, int)
    {
        Recorded *r = static_cast<Recorded *>(context);
        ++r->calls;
        r->context = context;
        r->format = format;
        return nullptr;
    }
    // Refuses the set form and imports every other as the default does.
    static fwPubKey *no_sets(void *, fwPK_Format format, const void *data, int len)
    {
        if (format == FW_PK_FORMAT_SET)
            return nullptr;
        // Every other format goes to hvSRSA directly, so only the set form takes the fallbacks.
        fwPubKey *key = new hvSRSA(format, data, len);
        return key;
    }
    // Hands out the tool's 1024-bit key, private or public only.
    static fwPubKey *tool_generation(void *context, int bits, int exponent)
    {
        Recorded *r = static_cast<Recorded *>(context);
        ++r->calls;
        r->bits = bits;
        r->exponent = exponent;
        // The asked size is ignored: the key is always the tool's 1024-bit one, private unless
        // r->format is 1.
        return tool_key_object(1024, r->format != 1).release();
    }

    DebugLines lines;
};

TEST_F(RsaHooks, ImportRoutineCanBeReplacedAndRestored)
{
    EXPECT_TRUE(fwIsSW_RSA());
    Recorded recorded;
    fwSetImportRSAKey_func(recording_import, &recorded);
    // Any installed routine makes fwIsSW_RSA false.
    EXPECT_FALSE(fwIsSW_RSA());
    const Bytes &der = tool_key(1024).pkcs1;
    EXPECT_EQ(fwImportRSAKey(FW_PK_FORMAT_PRIVATE_DER, der.data(), static_cast<int>(der.size())), nullptr);
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_EQ(recorded.context, &recorded);
    EXPECT_EQ(recorded.format, FW_PK_FORMAT_PRIVATE_DER);

    // A null routine brings the default back even when a context is given; the count staying at 1
    // shows the hook is no longer called.
    fwSetImportRSAKey_func(nullptr, &recorded);
    EXPECT_TRUE(fwIsSW_RSA());
    KeyPtr key(fwImportRSAKey(FW_PK_FORMAT_PRIVATE_DER, der.data(), static_cast<int>(der.size())));
    EXPECT_NE(key, nullptr);
    EXPECT_EQ(recorded.calls, 1);
}

TEST_F(RsaHooks, SetImportFallsBackToPkcs8AndTheFlatForm)
{
    const ToolKey &tool = tool_key(1024);
    KeyPtr priv = tool_key_object(1024);
    fwset *own = fwExportRSAKey_to_Set(priv.get());
    ASSERT_NE(own, nullptr);
    // With the set form refused, the import still gets a key from the set's pkcs8 member.
    fwSetImportRSAKey_func(no_sets, nullptr);
    KeyPtr from_pkcs8(fwImportRSAKey_from_Set(own));
    ASSERT_NE(from_pkcs8, nullptr) << "made from the pkcs8 the routine did not read";
    EXPECT_EQ(exported(from_pkcs8.get(), FW_PK_FORMAT_PRIVATE_DER), tool.pkcs1);

    // A broken pkcs8 under "private" makes the whole import fail, though the debug line says it
    // continues.
    fwobj_put(fwobj_getobj(own, "private", 0), "pkcs8", "0102");
    EXPECT_EQ(fwImportRSAKey_from_Set(own), nullptr);
    EXPECT_TRUE(lines.has("fwImportRSAKey_from_Set: error reading pkcs8 - continuing"));
    fwobj_destroy(own);

    // The flat form holds big-endian bytes; "0003" is the exponent 3.
    fwset *flat = fwobj_new("");
    fwobj_putbinary(flat, "modulus", tool.modulus.data(), static_cast<int>(tool.modulus.size()));
    // "010001" is 65537; the key must export exactly the tool's public DER.
    fwobj_put(flat, "public", "010001");
    KeyPtr pub(fwImportRSAKey_from_Set(flat));
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(exported(pub.get(), FW_PK_FORMAT_PUBLIC_DER), tool.rsa_public);
    // An empty exponent gives no key, and so does a null set.
    fwobj_put(flat, "public", "");
    EXPECT_EQ(fwImportRSAKey_from_Set(flat), nullptr);
    fwobj_destroy(flat);
    EXPECT_EQ(fwImportRSAKey_from_Set(nullptr), nullptr);
}

// Registers one ex-data index for the whole run; its free callback sets the bool stored with the
// key, so a test can see when the key is really freed.
int pkey_freed_index()
{
    static int index = EVP_PKEY_get_ex_new_index(0, nullptr, nullptr, nullptr,
                                                 [](void *, void *flag, CRYPTO_EX_DATA *, int, long, void *) {
                                                     if (flag)
                                                         *static_cast<bool *>(flag) = true;
                                                 });
    return index;
}

// The caller owns the exported key: its one release frees it.
TEST_F(RsaHooks, ExportedKeyCarriesOneReference)
{
    const ToolKey &tool = tool_key(1024);
    KeyPtr priv = tool_key_object(1024);
    for (int want_private : {1, 0}) {
        SCOPED_TRACE(want_private);
        EVP_PKEY *rsa = fwExportRSAKey(priv.get(), want_private);
        ASSERT_NE(rsa, nullptr);
        hvBinBuf der;
        ASSERT_EQ(hvRSA_to_buf(rsa, der, want_private), 0);
        EXPECT_EQ(Bytes(der.Data(), der.Data() + der.Len()), want_private ? tool.pkcs1 : tool.rsa_public);
        bool freed = false;
        // If the export held a second reference, this one free would leave freed false.
        ASSERT_EQ(EVP_PKEY_set_ex_data(rsa, pkey_freed_index(), &freed), 1);
        EVP_PKEY_free(rsa);
        EXPECT_TRUE(freed);
    }
    KeyPtr pub = tool_key_object(1024, false);
    // A public-only key cannot give the private form; a null key, and a DER that hvRSA_from_buf
    // rejects, also give null.
    EXPECT_EQ(fwExportRSAKey(pub.get(), 1), nullptr);
    EXPECT_TRUE(lines.has("fwExportRSAKey: error exporting public part!"));
    EXPECT_EQ(fwExportRSAKey(nullptr, 0), nullptr);
    KeyPtr garbage(new fwPubKey(new PublicOnly_imp({0x30, 0x00})));
    EXPECT_EQ(fwExportRSAKey(garbage.get(), 0), nullptr);
    EXPECT_TRUE(lines.has("fwExportRSAKey: hvRSA_from_buf failed"));
}

TEST_F(RsaHooks, SetExportOfAKindWithoutSetForm)
{
    const ToolKey &tool = tool_key(1024);
    KeyPtr other(new fwPubKey(new PublicOnly_imp(tool.rsa_public)));
    fwset *set = fwExportRSAKey_to_Set(other.get());
    ASSERT_NE(set, nullptr);
    // The kind has no set form, so the set holds no private object, only the public part, which is
    // read back here.
    EXPECT_EQ(fwobj_getobj(set, "private", 0), nullptr);
    EVP_PKEY *back = hvRSA_from_set(set);
    hvBinBuf der;
    ASSERT_EQ(hvRSA_to_buf(back, der, 0), 0);
    EXPECT_EQ(Bytes(der.Data(), der.Data() + der.Len()), tool.rsa_public);
    EVP_PKEY_free(back);
    fwobj_destroy(set);

    KeyPtr nothing(new fwPubKey(new PublicOnly_imp({})));
    // With nothing to export, no set is made.
    EXPECT_EQ(fwExportRSAKey_to_Set(nothing.get()), nullptr);
    EXPECT_TRUE(lines.has("fwExportRSAKey_to_Set: error exporting public part!"));
    EXPECT_EQ(fwExportRSAKey_to_Set(nullptr), nullptr);
}

// Every key from the generation routine goes through the consistency test before fwGenerateRSA
// returns it.
TEST_F(RsaHooks, GenerationChecksEveryNewKey)
{
    Recorded recorded;
    fwSetGenRSAKey_func(tool_generation, &recorded);
    KeyPtr key(fwGenerateRSA(2048, 3));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(recorded.bits, 2048);
    // The size is passed through unchanged; the exponent is mapped before the routine is called.
    EXPECT_EQ(recorded.exponent, 17) << "exponent 3 asks for 17";
    EXPECT_FALSE(lines.has("consistency"));

    // A key that cannot sign fails the test: released, reported, and in
    // FIPS mode the machine is restarted.
    recorded.format = 1;
    for (uint32_t fips : {0u, 1u}) {
        SCOPED_TRACE(fips);
        ASSERT_EQ(set_fips(fips), 0);
        fips__forget();
        lines.clear();
        restarts = 0;
        EXPECT_EQ(fwGenerateRSA(1024, 65537), nullptr);
        EXPECT_TRUE(lines.has("fwGenerateRSA: key failed consistency test!"));
        // One restart in FIPS mode, none otherwise.
        EXPECT_EQ(restarts, static_cast<int>(fips));
    }
}

} // namespace
