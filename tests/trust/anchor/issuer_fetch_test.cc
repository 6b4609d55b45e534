#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loop_turn.h"
#include "trust/anchor/anchor_test_support.h"
#include "trust/anchor/cert_fetcher.h"
#include "trust/anchor/issuer_fetch.h"

namespace {

// A fetcher that only records what it was asked; the test answers later.
struct Asked {
    std::string url;
    fwCert_fetch_cb cb;
    void *opaque;
};
std::vector<Asked> g_asked;

int record_fetch(const fwGeneralName *url, fwCert_fetch_cb cb, void *opaque)
{
    g_asked.push_back({url->GetStr().getstr(), cb, opaque});
    return 0;
}

class AnchorIssuerFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_asked.clear();
        fwCert_add_fetcher(record_fetch, 0);
    }
    void TearDown() override
    {
        // Whatever is still waiting gets its answer, so that no fetch
        // outlives the test.
        for (const Asked &asked : g_asked)
            asked.cb(nullptr, asked.opaque);
        EXPECT_EQ(IntermediateCA_pending_fetches(), 0);
        fwCert_free_fetchers();
        IntermediateCA_set_fetch_timeout(0);
    }
};

TEST_F(AnchorIssuerFetch, FetchedIssuerCompletesTheChainNextTime)
{
    TrustingHolder trusting({"root"}, 2);
    fwCerts chain = chain_named({"aia"});
    fwCerts out(0);
    EXPECT_EQ(trusting.holder->IsChainTrusted(chain, out), nullptr);
    // Six places named; a chain starts a few fetches at most.
    ASSERT_EQ(g_asked.size(), size_t(INTERMEDIATE_CA_MAX_FETCHES));
    EXPECT_EQ(g_asked[0].url, "http://ca1.example.test/inter.crt");
    EXPECT_EQ(IntermediateCA_pending_fetches(), INTERMEDIATE_CA_MAX_FETCHES);

    Asked first = g_asked[0];
    g_asked.erase(g_asked.begin());
    EXPECT_EQ(first.cb(cert_of(der_of("inter")).release(), first.opaque), 0);
    EXPECT_EQ(trusting.holder->imp()->IntermediateCAsCount(), 1);
    // An answer to a finished fetch only releases its certificate.
    EXPECT_EQ(first.cb(cert_of(der_of("inter")).release(), first.opaque), -1);

    fwRootCA *ca = trusting.holder->IsChainTrusted(chain, out);
    EXPECT_STREQ(ca ? ca->Name() : "", "root");
    EXPECT_EQ(names_of(out), "aia inter root");
}

TEST_F(AnchorIssuerFetch, OnlyTheVerifiedIssuerSoughtIsLearnt)
{
    struct Case {
        std::vector<std::string> trusted;
        const char *answer; // null: no certificate
        int rc;
    } cases[] = {
        {{"root"}, "inter", 0},   {{"root"}, "sub", -1}, // a CA, but not the issuer sought
        {{"root"}, "leaf", -1},                          // not a CA
        {{"other"}, "inter", -1},                        // the sought name, but no trusted CA signed it
        {{"root"}, nullptr, -1},
    };
    for (const Case &c : cases) {
        g_asked.clear();
        TrustingHolder trusting(c.trusted, 2);
        fwCerts chain = chain_named({"aia"});
        fwCerts out(0);
        trusting.holder->IsChainTrusted(chain, out);
        ASSERT_FALSE(g_asked.empty());
        Asked asked = g_asked[0];
        g_asked.erase(g_asked.begin());
        fwCert *answer = c.answer ? cert_of(der_of(c.answer)).release() : nullptr;
        EXPECT_EQ(asked.cb(answer, asked.opaque), c.rc) << (c.answer ? c.answer : "null");
        EXPECT_EQ(trusting.holder->imp()->IntermediateCAsCount(), c.rc == 0 ? 1 : 0)
            << (c.answer ? c.answer : "null");
        for (const Asked &rest : g_asked)
            rest.cb(nullptr, rest.opaque);
        g_asked.clear();
    }
}

TEST_F(AnchorIssuerFetch, UnansweredFetchTimesOutAndReleasesTheHolder)
{
    IntermediateCA_set_fetch_timeout(1);
    {
        TrustingHolder trusting({"root"}, 2);
        fwCerts chain = chain_named({"aia"});
        fwCerts out(0);
        trusting.holder->IsChainTrusted(chain, out);
    }
    // The fetches hold the last references on the holder now.
    EXPECT_EQ(IntermediateCA_pending_fetches(), INTERMEDIATE_CA_MAX_FETCHES);
    for (int i = 0; i < 200 && IntermediateCA_pending_fetches() > 0; ++i)
        turn_loop_briefly(nullptr);
    EXPECT_EQ(IntermediateCA_pending_fetches(), 0);
    // A late answer finds nothing and only releases its certificate.
    Asked late = g_asked[0];
    g_asked.clear();
    EXPECT_EQ(late.cb(cert_of(der_of("inter")).release(), late.opaque), -1);
}

TEST_F(AnchorIssuerFetch, NothingIsFetchedWithRetrievalOffOrWithoutFetcher)
{
    TrustingHolder off({"root"}, FW_KH_MODE_LIST);
    fwCerts chain = chain_named({"aia"});
    fwCerts out(0);
    EXPECT_EQ(off.holder->IsChainTrusted(chain, out), nullptr);
    EXPECT_TRUE(g_asked.empty());

    fwCert_free_fetchers();
    TrustingHolder on({"root"}, 2);
    EXPECT_EQ(on.holder->IsChainTrusted(chain, out), nullptr);
    EXPECT_EQ(IntermediateCA_pending_fetches(), 0);

    fwCert_add_fetcher(nullptr, 0);
    EXPECT_EQ(fwCert_get_fetcher(), nullptr);
    fwCert_add_fetcher(record_fetch, 1);
    EXPECT_EQ(fwCert_get_fetcher(), record_fetch);
}

} // namespace
