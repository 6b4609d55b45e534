#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "trust/anchor/anchor_test_support.h"
#include "trust/anchor/fix_chain.h"

namespace {

struct FixCase {
    std::vector<std::string> trusted;
    std::vector<std::string> chain;
    const char *anchor; // the root CA found, "" for none
    const char *result; // the chain afterwards
};

TEST(AnchorFixChain, AnchorsReceivedChains)
{
    const FixCase cases[] = {
        // The peer's copy of the root goes; the root CA's own certificate
        // takes its place.
        {{"root"}, {"leaf", "inter", "root"}, "root", "leaf inter root"},
        {{"root"}, {"leaf", "inter"}, "root", "leaf inter root"},
        {{"root"}, {"root"}, "root", "root"},
        // Short: extended with the local key's chain from the issuer up.
        {{"root"}, {"leaf"}, "root", "leaf inter root"},
        {{"root"}, {"deep", "sub"}, "root", "deep sub inter root"},
        // The trusted root's name on a certificate that is not its own.
        {{"root"}, {"leaf", "inter", "rekeyed"}, "", "leaf inter rekeyed"},
        // Unknown self-signed top, nothing trusted below it.
        {{"root"}, {"other"}, "", "other"},
        // Long: cut above a trusted CA's certificate further down.
        {{"inter"}, {"deep", "sub", "inter", "other"}, "inter", "deep sub inter"},
        // A trusted CA down the chain: chopped through the current top, so
        // no root certificate stays above a hole.
        {{"root", "sub"}, {"deep", "sub", "inter"}, "sub", "deep sub"},
        {{"root", "inter"}, {"leaf", "inter", "root"}, "inter", "leaf inter"},
    };
    for (const FixCase &c : cases) {
        TrustingHolder trusting(c.trusted);
        fwCerts chain = chain_named(c.chain);
        fwRootCA *ca = fwCert_FixChain(chain, *trusting.holder);
        std::string label =
            ::testing::PrintToString(c.chain) + " trusting " + ::testing::PrintToString(c.trusted);
        EXPECT_STREQ(ca ? ca->Name() : "", c.anchor) << label;
        EXPECT_EQ(names_of(chain), c.result) << label;
        if (ca && name_of(chain.Get(chain.Top())) == c.anchor && std::string(c.anchor) != "sub" &&
            std::string(c.anchor) != "inter") {
            EXPECT_EQ(chain.Get(chain.Top()), ca->Cert()) << label << ": the CA's own certificate on top";
        }
    }
}

TEST(AnchorFixChain, RefusesMissingInput)
{
    TrustingHolder trusting({"root"});
    fwCerts empty(2);
    EXPECT_EQ(fwCert_FixChain_do(nullptr, trusting.holder.get()), nullptr);
    EXPECT_EQ(fwCert_FixChain_do(&empty, trusting.holder.get()), nullptr);
    EXPECT_EQ(fwCert_FixChainC(nullptr, trusting.holder.get()), nullptr);
    fwCerts chain = chain_named({"leaf", "inter"});
    EXPECT_EQ(fwCert_FixChainC(&chain, nullptr), nullptr);
}

int g_sub_ca_calls = 0;

// Adds the intermediate in front, out of order, as a directory look-up
// would.
int add_intermediate(fwCerts &chain)
{
    ++g_sub_ca_calls;
    fwCerts copy(chain);
    chain.ClearAll();
    chain.Add(shared_cert(der_of("inter")).release());
    for (int i = 0; i <= copy.Top(); ++i) {
        fwSavePKobj(copy.Get(i));
        chain.Add(copy.Get(i));
    }
    return 0;
}

TEST(AnchorFixChain, SubCaFunctionFillsTheGapOfNonSelfSignedChains)
{
    TrustingHolder trusting({"root"});
    // Without the local key's chain the holder cannot extend [upn].
    trusting.holder->RemoveCertKey(trusting.holder->CertKeyByName("mine"));
    fwCert_SetSubCAFunc(add_intermediate);
    g_sub_ca_calls = 0;
    fwCerts chain = chain_named({"upn"});
    fwRootCA *ca = fwCert_FixChain(chain, *trusting.holder);
    EXPECT_EQ(g_sub_ca_calls, 1);
    EXPECT_STREQ(ca ? ca->Name() : "", "root");
    EXPECT_EQ(names_of(chain), "upn inter root");

    fwCerts self_signed = chain_named({"other"});
    EXPECT_EQ(fwCert_FixChain(self_signed, *trusting.holder), nullptr);
    EXPECT_EQ(g_sub_ca_calls, 1) << "a lone self-signed certificate is not completed";
    fwCert_SetSubCAFunc(nullptr);
}

TEST(AnchorFixChain, NameQueriesAnswerOnlyWhenTheRootAsks)
{
    TrustingHolder trusting({"root"});
    fwRootCA *root = trusting.holder->CAByName("root");
    char name[64], dn[128];
    fwCerts chain = chain_named({"inter", "upn"});
    EXPECT_EQ(fwCert_UseCN2FetchUser(&chain, trusting.holder.get(), name, sizeof(name), dn, sizeof(dn)), 0);
    EXPECT_EQ(fwCert_IsMsEnterprise(&chain, trusting.holder.get(), name, sizeof(name)), 0);

    root->SetUseCN2FetchUser(true);
    root->SetMsEnterprise(true);
    EXPECT_EQ(fwCert_UseCN2FetchUser(&chain, trusting.holder.get(), name, sizeof(name), dn, sizeof(dn)), 1);
    EXPECT_STREQ(name, "upn.example.test");
    auto upn = shared_cert(der_of("upn"));
    EXPECT_STREQ(dn, upn->Subject()->GetStr());
    EXPECT_EQ(fwCert_UseCN2FetchUser(&chain, trusting.holder.get(), name, 4, dn, 6), 1);
    EXPECT_STREQ(name, "upn");
    EXPECT_EQ(strlen(dn), 5u);

    EXPECT_EQ(fwCert_IsMsEnterprise(&chain, trusting.holder.get(), name, sizeof(name)), 1);
    EXPECT_STREQ(name, "user@example.test");
    EXPECT_EQ(fwCert_IsMsEnterprise(&chain, trusting.holder.get(), name, 5), 1);
    EXPECT_STREQ(name, "user");

    fwCerts no_alt = chain_named({"leaf"});
    EXPECT_EQ(fwCert_IsMsEnterprise(&no_alt, trusting.holder.get(), name, sizeof(name)), -1);
    fwCerts untrusted = chain_named({"other"});
    EXPECT_EQ(fwCert_IsMsEnterprise(&untrusted, trusting.holder.get(), name, sizeof(name)), -1);
    EXPECT_EQ(fwCert_UseCN2FetchUser(&untrusted, trusting.holder.get(), name, sizeof(name), dn, sizeof(dn)),
              -1);
    EXPECT_EQ(fwCert_IsMsEnterprise(&chain, nullptr, name, sizeof(name)), -1);
    EXPECT_EQ(fwCert_IsMsEnterprise(&chain, trusting.holder.get(), name, 0), -1);
    EXPECT_EQ(fwCert_UseCN2FetchUser(&chain, trusting.holder.get(), nullptr, 4, dn, 6), -1);
}

} // namespace
