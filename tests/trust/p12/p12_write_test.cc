// Writing PKCS#12 files: what the openssl tool and the reader find in them,
// the MAC's count, the salts, and the names and ids given to entries that
// have none.
#include <gtest/gtest.h>

#include <openssl/pkcs12.h>

#include <algorithm>
#include <memory>

#include "crypto/md/hv_md.h"
#include "trust/p12/internal/p12_asn.h"
#include "trust/p12/p12_test_support.h"

namespace {

// Deleter for PfxPtr, so a parsed PFX is freed with P12_PFX_free on every way out of a test,
// including the early return of a failed ASSERT.
struct PfxFree {
    void operator()(P12_PFX *pfx) const { P12_PFX_free(pfx); }
};
using PfxPtr = std::unique_ptr<P12_PFX, PfxFree>;

// Decodes the whole written file as one P12_PFX through p12__d2i_whole; the test that uses it
// checks the pointer before it reads macdata.
PfxPtr parse(const hvBinBuf &file)
{
    return PfxPtr(static_cast<P12_PFX *>(p12__d2i_whole(ASN1_ITEM_rptr(P12_PFX), file.Data(), file.Len())));
}

// Copies the content bytes of an ASN.1 string, so the salts can still be compared after the
// structures that held them are freed.
Bytes octets(const ASN1_STRING *s)
{
    return Bytes(ASN1_STRING_get0_data(s), ASN1_STRING_get0_data(s) + ASN1_STRING_length(s));
}

// The salts of the shrouded keys of a file written here (its second safe).
std::vector<Bytes> key_salts(const P12_PFX *pfx)
{
    std::vector<Bytes> salts;
    // The authenticated safe carries data content whose octets are the DER of the list of safes,
    // which is decoded here as PKCS12_AUTHSAFES.
    const ASN1_OCTET_STRING *auth = pfx->authsafe->d.data;
    auto *safes = static_cast<STACK_OF(PKCS7) *>(p12__d2i_whole(
        ASN1_ITEM_rptr(PKCS12_AUTHSAFES), ASN1_STRING_get0_data(auth), ASN1_STRING_length(auth)));
    // Safe 1 is unpacked as plain data because each key inside it is shrouded on its own. If the
    // safes fail to decode, bags stays null, sk_PKCS12_SAFEBAG_num gives -1 and the loop runs no
    // times, so the caller's size check fails instead.
    STACK_OF(PKCS12_SAFEBAG) *bags = safes ? PKCS12_unpack_p7data(sk_PKCS7_value(safes, 1)) : nullptr;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const X509_ALGOR *alg = nullptr;
        // Each bag is taken as a shrouded key: its X509_SIG yields the encryption algorithm, and
        // the algorithm's parameter holds the salt.
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(sk_PKCS12_SAFEBAG_value(bags, i)), &alg, nullptr);
        int type = 0;
        const void *param = nullptr;
        X509_ALGOR_get0(nullptr, &type, &param, alg);
        // The parameter is a SEQUENCE held as a string; its content bytes are decoded once more as
        // PBEPARAM to reach the salt.
        const ASN1_STRING *seq = static_cast<const ASN1_STRING *>(param);
        auto *pbe = static_cast<PBEPARAM *>(
            p12__d2i_whole(ASN1_ITEM_rptr(PBEPARAM), ASN1_STRING_get0_data(seq), ASN1_STRING_length(seq)));
        salts.push_back(octets(pbe->salt));
        PBEPARAM_free(pbe);
    }
    // Both stacks are freed along with their elements; the salts, already copied into Bytes,
    // outlive them.
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return salts;
}

// Fixture over the suite's CA and openssl tool, which issue certificates from an intermediate
// under a root.
class P12Write : public ToolCaSuite {
protected:
    // A key of the file with its end-entity certificate issued by the
    // intermediate, the chain up to the root, and the root as root CA.
    static p12__contents holder_like(const std::string &key_file, const std::string &ee_name)
    {
        // A fresh end-entity certificate for the key in key_file, with ee_name in its subject so
        // that each case gets its own certificate.
        std::string ee = ca->inter.IssueCert(ee_name, key_file, "/O=Fjordvik/CN=" + ee_name);
        p12__contents contents;
        p12__cert root;
        // The root is also written as a separate certificate entry with its own name, apart from
        // the key's chain.
        root.cert.reset(new_cert(ca->tool.der(ca->root.CertPem())));
        root.name = "Fjordvik Root";
        contents.certs.push_back(std::move(root));
        p12__key key;
        key.key.reset(load_key(key_file));
        key.name = ee_name;
        // A fixed four-byte id, so a round trip can compare the id byte for byte.
        key.id.Set(reinterpret_cast<const unsigned char *>("id-1"), 4);
        // The chain runs end entity, intermediate, root; the chain the reader returns is compared
        // against this exact order.
        for (const std::string &pem : {ee, ca->inter.CertPem(), ca->root.CertPem()})
            key.chain.emplace_back(new_cert(ca->tool.der(pem)));
        key.anchor = 0;
        contents.keys.push_back(std::move(key));
        return contents;
    }
};

TEST_F(P12Write, WrittenFilesAreReadAlikeByTheToolAndByTheReader)
{
    // A P-384 key made by the openssl tool in its own directory, used by the curve case below.
    std::string p384 = ca->tool.dir().file("p384.pem");
    ASSERT_EQ(
        run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out " + p384 + " 2>&1").status,
        0);
    struct Case {
        std::string key_file;
        int alg;
    };
    const Case cases[] = {
        {test_key("rsa2048"), PKCS12_ENC_RC2_40},
        {test_key("rsa2048"), PKCS12_ENC_3DES},
        {test_key("ec"), PKCS12_ENC_3DES},
        // Written with its own curve; named P-256 it would not read back.
        {p384, PKCS12_ENC_RC2_40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key_file + " alg " + std::to_string(c.alg));
        // The name carries the algorithm number, so each case issues a differently named
        // certificate.
        p12__contents in = holder_like(c.key_file, "gw-" + std::to_string(c.alg));
        ASSERT_NE(in.keys[0].key, nullptr);
        hvBinBuf file;
        // Starts non-empty so that the check after writing shows a successful write leaves text
        // empty.
        fwString text("left over");
        ASSERT_EQ(p12__write(in, "Tr0ndh3im", c.alg, 2048, file, text), 0) << text.getstr();
        EXPECT_STREQ(text.getstr(), "");
        std::vector<Bytes> chain;
        for (const auto &cert : in.keys[0].chain)
            chain.push_back(der_of(cert.get()));
        Bytes public_der = pem_key_public_der(c.key_file);

        int status = -1;
        // The openssl tool parses the file with the password and reports its certificates and
        // keys, the keys as public DER.
        PemItems seen = ca->tool.info(bytes_of(file), "Tr0ndh3im", &status);
        EXPECT_EQ(status, 0);
        // Both sides are sorted: against the tool only the set of certificates is checked, while
        // the reader must keep the chain order.
        EXPECT_EQ(sorted(seen.certs), sorted(chain));
        EXPECT_EQ(seen.keys, std::vector<Bytes>{public_der});

        p12__contents out;
        ASSERT_EQ(p12__read(file.Data(), file.Len(), "Tr0ndh3im", out, text), 0) << text.getstr();
        ASSERT_EQ(out.keys.size(), 1u);
        EXPECT_EQ(key_der(out.keys[0].key.get(), FW_PK_FORMAT_PUBLIC_DER), public_der);
        // Equal private DER both ways shows that the shrouded key decrypts to the same key, not
        // merely to a matching public half.
        EXPECT_EQ(key_der(out.keys[0].key.get(), FW_PK_FORMAT_PRIVATE_DER),
                  key_der(in.keys[0].key.get(), FW_PK_FORMAT_PRIVATE_DER));
        EXPECT_EQ(out.keys[0].name, in.keys[0].name);
        EXPECT_EQ(bytes_of(out.keys[0].id), bytes_of(in.keys[0].id));
        std::vector<Bytes> read_chain;
        for (const auto &cert : out.keys[0].chain)
            read_chain.push_back(der_of(cert.get()));
        EXPECT_EQ(read_chain, chain);
    }
}

TEST_F(P12Write, EveryShroudedKeyAndTheMacHaveTheirOwnSaltAndTheCountIsLeftOutAtOne)
{
    p12__contents in = holder_like(test_key("rsa1024"), "first");
    p12__contents second = holder_like(test_key("ec"), "second");
    // Moves the second holder's key in, so one file holds an RSA key and an EC key, each shrouded
    // separately.
    in.keys.push_back(std::move(second.keys[0]));
    second.keys.clear();
    // A count of 1 and a larger count, to see how MacData records each.
    for (int iterations : {1, 2048}) {
        hvBinBuf file;
        fwString text;
        // A password of bytes from 0x80 on reads back with the same bytes.
        ASSERT_EQ(p12__write(in, "p\xc3\xa4ss", PKCS12_ENC_3DES, iterations, file, text), 0) << text.getstr();
        PfxPtr pfx = parse(file);
        ASSERT_TRUE(pfx && pfx->macdata);
        // In ASN.1 the MacData iteration count is DEFAULT 1, so a count of 1 must be left out
        // rather than encoded.
        if (iterations == 1)
            EXPECT_EQ(pfx->macdata->iterations, nullptr);
        else
            EXPECT_EQ(ASN1_INTEGER_get(pfx->macdata->iterations), iterations);
        std::vector<Bytes> salts = key_salts(pfx.get());
        ASSERT_EQ(salts.size(), 2u);
        // The MAC salt is added to the two key salts; all three must be 20 bytes long and differ
        // pairwise.
        salts.push_back(octets(pfx->macdata->salt));
        for (const Bytes &salt : salts)
            EXPECT_EQ(salt.size(), 20u);
        EXPECT_NE(salts[0], salts[1]);
        EXPECT_NE(salts[0], salts[2]);
        EXPECT_NE(salts[1], salts[2]);
        p12__contents out;
        EXPECT_EQ(p12__read(file.Data(), file.Len(), "p\xc3\xa4ss", out, text), 0) << text.getstr();
        EXPECT_EQ(out.keys.size(), 2u);
    }
}

TEST_F(P12Write, EntriesWithoutNameOrIdGetTheSubjectAndTheMd5OfTheCertificate)
{
    p12__contents in = holder_like(test_key("ec"), "plain");
    // With the name and id removed and the chain cut to the end-entity certificate, the writer
    // must derive both from that certificate.
    in.keys[0].name.reset();
    in.keys[0].id.Clear();
    in.keys[0].chain.resize(1);
    hvBinBuf file;
    fwString text;
    ASSERT_EQ(p12__write(in, "abcd", PKCS12_ENC_3DES, 1, file, text), 0) << text.getstr();
    p12__contents out;
    ASSERT_EQ(p12__read(file.Data(), file.Len(), "abcd", out, text), 0) << text.getstr();
    ASSERT_EQ(out.keys.size(), 1u);
    const fwCert *ee = in.keys[0].chain[0].get();
    unsigned char md5[16];
    // The expected id is the MD5 of the end-entity certificate's encoded bytes, which is 16 bytes
    // long.
    ASSERT_EQ(hv_md_hashbuf(ee->GetBuf(), ee->BufLen(), md5, sizeof md5, FW_MD_MD5), 16);
    EXPECT_EQ(out.keys[0].name, std::string(ee->Subject()->GetStr()));
    EXPECT_EQ(bytes_of(out.keys[0].id), Bytes(md5, md5 + 16));
    ASSERT_EQ(out.keys[0].chain.size(), 1u);
    EXPECT_EQ(der_of(out.keys[0].chain[0].get()), der_of(ee));
}

TEST_F(P12Write, BadArgumentsAreRefused)
{
    p12__contents in = holder_like(test_key("rsa1024"), "bad");
    struct Case {
        const char *password;
        int alg;
        int iterations;
        const char *text;
    };
    // Each case breaks a single argument; the expected text is the exact message the writer leaves
    // behind.
    const Case cases[] = {
        {nullptr, PKCS12_ENC_3DES, 1, "Error Encoding PKCS#12 password"},
        {"abcd", 2, 1, "Error  encryption Algorithem PKCS#12"},
        {"abcd", -1, 1, "Error  encryption Algorithem PKCS#12"},
        // A count below 1 would leave the MAC empty and the file unreadable.
        {"abcd", PKCS12_ENC_3DES, 0, "Invalid PKCS#12 iteration count"},
        {"abcd", PKCS12_ENC_3DES, (1 << 20) + 1, "Invalid PKCS#12 iteration count"},
    };
    for (const Case &c : cases) {
        hvBinBuf file;
        fwString text;
        EXPECT_EQ(p12__write(in, c.password, c.alg, c.iterations, file, text), -1);
        EXPECT_STREQ(text.getstr(), c.text);
        // A refused write leaves the output buffer empty.
        EXPECT_TRUE(file.IsEmpty());
    }
    // With the key object removed, the failure comes later, when the key's safe bag is built.
    in.keys[0].key.reset();
    hvBinBuf file;
    fwString text;
    EXPECT_EQ(p12__write(in, "abcd", PKCS12_ENC_3DES, 1, file, text), -1);
    EXPECT_STREQ(text.getstr(), "Error Setting Key PKCS#12 safeBag");
}

} // namespace
