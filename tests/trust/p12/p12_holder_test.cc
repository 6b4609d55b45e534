// Key files and key holders: a holder written out and read back into
// another, what the openssl tool sees of the file, which certificates stay
// trusted roots, and failures that leave the holder as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/p12/p12_test_support.h"
#include "trust/pk_object_test_support.h"

namespace {

// Exact text for a wrong password. It includes the space before the first newline.
const char kWrong[] = "The password you have typed is incorrect. \nPlease note that the password is "
                      "case-sensitive.\nMake sure the Caps Lock is not accidentally on.";

// The certificates of the holder's root CAs, sorted.
std::vector<Bytes> root_ders(fwKeyHolder *holder)
{
    std::vector<Bytes> out;
    // The iterator is owned here and deleted on return. The loop ends when Curr() gives null.
    std::unique_ptr<fwRootCA_iterator> it(holder->RootCAs());
    for (; it->Curr(); it->Next())
        out.push_back(der_of(it->Curr()->Cert()));
    // Sorting lets results be compared without regard to the holder's order.
    return sorted(out);
}

// Returns the holder's certified keys in iterator order. The pointers are neither copied nor freed
// here, so the tests use them only while the holder lives.
std::vector<fwCertifiedKey *> cert_keys(fwKeyHolder *holder)
{
    std::vector<fwCertifiedKey *> out;
    std::unique_ptr<fwCertKey_iterator> it(holder->CertKeys());
    for (; it->Curr(); it->Next())
        out.push_back(it->Curr());
    return out;
}

// Top() is the last index, so the loop bound is inclusive: a three-certificate chain has Top() 2.
// An empty slot yields an empty Bytes, so positions still line up when chains are compared.
std::vector<Bytes> chain_ders(const fwCerts &chain)
{
    std::vector<Bytes> out;
    for (int i = 0; i <= chain.Top(); ++i)
        out.push_back(chain.Get(i) ? der_of(chain.Get(i)) : Bytes());
    return out;
}

// Wraps the file's bytes in an hvBinBuf and returns fwPKCS12_2KeyHolder's status. The text
// argument receives the reason on failure.
int read_into(const Bytes &file, const char *password, fwKeyHolder *holder, fwString &text)
{
    hvBinBuf buf(file.data(), static_cast<uint32_t>(file.size()));
    return fwPKCS12_2KeyHolder(buf, password, holder, text);
}

// Suite with one end-entity file, built once per suite. It holds an EC key and the end entity the
// intermediate issued, followed by the intermediate and root certificates. The password is "abcd"
// and the friendly name is gw7.
class P12Holder : public ToolCaSuite {
protected:
    static void SetUpTestSuite()
    {
        ToolCaSuite::SetUpTestSuite();
        ee_pem = ca->inter.IssueCert("ee", test_key("ec"), "/O=Fjordvik/CN=gateway-7");
        ee_file = ca->tool.export_p12(test_key("ec"), ee_pem, {ca->inter.CertPem(), ca->root.CertPem()},
                                      "abcd", "-legacy -name gw7");
    }

    Bytes der(const std::string &pem) { return ca->tool.der(pem); }

    inline static std::string ee_pem;
    inline static Bytes ee_file;
};

TEST_F(P12Holder, HolderWrittenOutIsSeenByTheToolAndReadBackAlike)
{
    // A second end entity, with an RSA key, also issued by the intermediate.
    std::string rsa_ee = ca->inter.IssueCert("rsa-ee", test_key("rsa2048"), "/O=Fjordvik/CN=relay-2");
    struct Case {
        const char *what;
        std::string key_file, ee;
        bool with_root;   // the chain reaches the root, else it ends at the intermediate
        const char *name; // of the key and its root CA; null for none
        PKCS12_ENC_ALG alg;
        const char *new_name; // the key's name after reading back
    };
    // The named EC case has a chain up to the root and uses RC2-40. The unnamed RSA case has a
    // chain ending at the intermediate and uses 3DES. Read back, the unnamed key is named after
    // its certificate's subject, written in the order shown.
    const Case cases[] = {
        {"ee/inter/root, named", test_key("ec"), ee_pem, true, "gw7", PKCS12_ENC_RC2_40, "gw7"},
        {"ee/inter, unnamed", test_key("rsa2048"), rsa_ee, false, nullptr, PKCS12_ENC_3DES,
         "CN=relay-2,O=Fjordvik"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The raw pointer is used for calls, and HolderPtr frees the holder at the end of each
        // case.
        fwKeyHolder *holder = fwKeyHolder_New();
        HolderPtr owner(holder);
        fwCerts chain(0);
        chain.Add(new_cert(der(c.ee)));
        chain.Add(new_cert(der(ca->inter.CertPem())));
        if (c.with_root)
            chain.Add(new_cert(der(ca->root.CertPem())));
        // The last certificate of the chain is the one written as the root CA. Read back, it must
        // be the only root.
        const std::string top_pem = c.with_root ? ca->root.CertPem() : ca->inter.CertPem();
        fwCert *top = new_cert(der(top_pem));
        // The root CA gets a name only in the named case.
        auto *root_ca = new fwRootCA(c.name ? "top" : nullptr, top, 0xffff, 4, 255, nullptr, 0, nullptr, -2);
        fwCert_Free(top);
        fwPubKey *key = load_key(c.key_file);
        ASSERT_NE(key, nullptr);
        // Three id bytes, given only to the named key. Read back, IdLen stays 3.
        const unsigned char id[] = {0x1d, 0x00, 0x7e};
        auto *ck =
            new fwCertifiedKey(c.name, &chain, root_ca, key, 255, c.name ? id : nullptr, c.name ? 3 : 0);
        ASSERT_EQ(holder->AddCA(root_ca), 0);
        ASSERT_EQ(holder->AddCertKey(ck), 0);
        // These release the test's own references once the holder has taken both objects.
        fwFreePKobj(root_ca);
        fwFreePKobj(ck);

        hvBinBuf file;
        // The text starts non-empty, so the empty-string check at 261 shows that success clears
        // it.
        fwString text("left over");
        ASSERT_EQ(fwKeyHolder_2PKCS12(file, "Tr0ndh3im", c.alg, 2048, holder, text), 0) << text.getstr();
        EXPECT_STREQ(text.getstr(), "");
        int status = -1;
        // The openssl tool must open the written file with the same password and print exactly the
        // chain's certificates and the one key's public form.
        PemItems seen = ca->tool.info(bytes_of(file), "Tr0ndh3im", &status);
        EXPECT_EQ(status, 0);
        // Both sides are sorted because the tool's print order is not the chain's order.
        EXPECT_EQ(sorted(seen.certs), sorted(chain_ders(chain)));
        EXPECT_EQ(seen.keys, std::vector<Bytes>{pem_key_public_der(c.key_file)});

        HolderPtr again(fwKeyHolder_New());
        text = "left over";
        ASSERT_EQ(read_into(bytes_of(file), "Tr0ndh3im", again.get(), text), 0) << text.getstr();
        EXPECT_STREQ(text.getstr(), "");
        std::vector<fwCertifiedKey *> keys = cert_keys(again.get());
        ASSERT_EQ(keys.size(), 1u);
        // Unlike at 265, the order matters here: the chain reads back in the order it was added.
        EXPECT_EQ(chain_ders(keys[0]->Chain()), chain_ders(chain));
        EXPECT_STREQ(keys[0]->Name(), c.new_name);
        EXPECT_EQ(key_der(keys[0]->Key(), FW_PK_FORMAT_PRIVATE_DER), key_der(key, FW_PK_FORMAT_PRIVATE_DER));
        // Without an id of its own the key gets the MD5 of its certificate.
        EXPECT_EQ(keys[0]->IdLen(), c.name ? 3 : 16);
        // Only the chain's top is a trusted root, and it anchors the key.
        EXPECT_EQ(root_ders(again.get()), std::vector<Bytes>{der(top_pem)});
        ASSERT_NE(keys[0]->RootCA(), nullptr);
        EXPECT_EQ(der_of(keys[0]->RootCA()->Cert()), der(top_pem));
        // The root CA built on reading has type 4 and CRL timeout -2, the same values this test's
        // root was built with.
        EXPECT_EQ(keys[0]->RootCA()->CaType(), 4);
        EXPECT_EQ(keys[0]->RootCA()->CrlTimeout(), -2);
        // The key loaded at 248 is the test's own copy, freed once per case.
        fwFreePubKey(key);
    }
}

// Whether a file's extra certificate becomes a root CA depends on what the holder already holds.
TEST_F(P12Holder, CertificatesBelowTheTopOfAnEarlierKeysChainDoNotBecomeRoots)
{
    // The root's own key with its certificate, and the intermediate beside
    // it: alone the intermediate is a root CA of the file.
    Bytes root_file = ca->tool.export_p12(test_key("rsa2048"), ca->root.CertPem(), {ca->inter.CertPem()},
                                          "abcd", "-legacy -name ca");
    struct Case {
        const char *what;
        bool earlier_key; // the holder already holds the end entity's key
        std::vector<Bytes> roots;
    };
    const Case cases[] = {
        {"fresh holder", false, sorted({der(ca->root.CertPem()), der(ca->inter.CertPem())})},
        // The intermediate sits below the top of the earlier key's chain.
        {"after the end entity", true, sorted({der(ca->root.CertPem()), der(ca->root.CertPem())})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HolderPtr holder(fwKeyHolder_New());
        fwString text;
        if (c.earlier_key) {
            ASSERT_EQ(read_into(ee_file, "abcd", holder.get(), text), 0) << text.getstr();
        }
        ASSERT_EQ(read_into(root_file, "abcd", holder.get(), text), 0) << text.getstr();
        EXPECT_EQ(root_ders(holder.get()), c.roots);
        // A key from each file is kept, so a second read adds to the holder.
        EXPECT_EQ(cert_keys(holder.get()).size(), c.earlier_key ? 2u : 1u);
    }
}

TEST_F(P12Holder, FailedReadsLeaveTheHolderAsItWasAndSayWhy)
{
    HolderPtr holder(fwKeyHolder_New());
    fwString text;
    EXPECT_EQ(read_into(ee_file, "abce", holder.get(), text), -1);
    EXPECT_STREQ(text.getstr(), kWrong);
    // A null holder fails, and at 325 the real holder is still empty after both failures.
    EXPECT_EQ(read_into(ee_file, "abcd", nullptr, text), -1);
    EXPECT_TRUE(cert_keys(holder.get()).empty());
    EXPECT_TRUE(root_ders(holder.get()).empty());

    // The C form: its text cut to the buffer, emptied on success.
    char buf[12];
    // A length of zero is refused before any decoding.
    EXPECT_EQ(fwPKCS12_2KeyHolder_C(ee_file.data(), 0, "abcd", holder.get(), buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "Error when ");
    EXPECT_EQ(fwPKCS12_2KeyHolder_C(nullptr, 10, "abcd", holder.get(), buf, sizeof buf), -1);
    // The password is case-sensitive, so "ABCD" gives the wrong-password text.
    EXPECT_EQ(fwPKCS12_2KeyHolder_C(ee_file.data(), static_cast<int>(ee_file.size()), "ABCD", holder.get(),
                                    buf, sizeof buf),
              -1);
    EXPECT_STREQ(buf, "The passwor");
    EXPECT_TRUE(cert_keys(holder.get()).empty());
    EXPECT_EQ(fwPKCS12_2KeyHolder_C(ee_file.data(), static_cast<int>(ee_file.size()), "abcd", holder.get(),
                                    buf, sizeof buf),
              0);
    // On success the C form writes an empty string, and the holder gains its one key.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(cert_keys(holder.get()).size(), 1u);
}

TEST_F(P12Holder, FromFileGivesAFilledHolderOrNone)
{
    std::string path = write_file(ca->tool.dir(), "holder.p12", ee_file);
    std::string empty = write_file(ca->tool.dir(), "empty.p12", Bytes());
    struct Case {
        std::string path;
        const char *password;
        bool holder;
    };
    // The three cases are a right password, a wrong one, and an empty file. Only the first may
    // give a holder.
    const Case cases[] = {{path, "abcd", true}, {path, "abce", false}, {empty, "abcd", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " " + c.password);
        FILE *file = fopen(c.path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // The result is a new holder or null, and HolderPtr owns whichever it gets. The stream can
        // be closed right after, since reading is done.
        HolderPtr holder(fwpkcs12_fromfile(file, c.password));
        fclose(file);
        ASSERT_EQ(holder != nullptr, c.holder);
        if (holder) {
            ASSERT_EQ(cert_keys(holder.get()).size(), 1u);
            // The chain reads back in the file's order: end entity, intermediate, root.
            EXPECT_EQ(chain_ders(cert_keys(holder.get())[0]->Chain()),
                      (std::vector<Bytes>{der(ee_pem), der(ca->inter.CertPem()), der(ca->root.CertPem())}));
        }
    }
    EXPECT_EQ(fwpkcs12_fromfile(nullptr, "abcd"), nullptr);
}

} // namespace
