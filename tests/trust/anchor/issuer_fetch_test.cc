#include <gtest/gtest.h>

#include <map>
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
    EXPECT_EQ(first.cb(shared_cert(der_of("inter")).release(), first.opaque), 0);
    EXPECT_EQ(trusting.holder->imp()->IntermediateCAsCount(), 1);
    // An answer to a finished fetch only releases its certificate.
    EXPECT_EQ(first.cb(shared_cert(der_of("inter")).release(), first.opaque), -1);

    fwRootCA *ca = trusting.holder->IsChainTrusted(chain, out);
    EXPECT_STREQ(ca ? ca->Name() : "", "root");
    EXPECT_EQ(names_of(out), "aia inter root");
}

// Answers the trusted root signed itself, so that the signature passes and
// only the name or the CA check is left to refuse them: a CA under another
// name than the issuer sought, and certificates with the sought name that
// are no CA (no basic constraints, or CA:FALSE).
const Bytes &root_signed(const std::string &name)
{
    static const std::map<std::string, Bytes> made = [] {
        ToolCerts tool;
        const std::string root_pem = tool.pem_file("root", der_of("root"));
        const std::string sought = "/CN=Holder Intermediate/O=Example";
        const std::string key = test_key("ec"), root_key = test_key("rsa2048");
        const std::string ca_usage = "keyUsage = keyCertSign,cRLSign";
        return std::map<std::string, Bytes>{
            {"ca, other name",
             tool.issued(key, "/CN=Holder Second Intermediate/O=Example", root_pem, root_key,
                         {"basicConstraints = critical,CA:TRUE", ca_usage}, "0x20")},
            {"sought name, no constraints", tool.issued(key, sought, root_pem, root_key, {ca_usage}, "0x21")},
            {"sought name, CA:FALSE",
             tool.issued(key, sought, root_pem, root_key, {"basicConstraints = critical,CA:FALSE", ca_usage},
                         "0x22")},
        };
    }();
    return made.at(name);
}

TEST_F(AnchorIssuerFetch, OnlyTheVerifiedIssuerSoughtIsLearnt)
{
    struct Case {
        std::vector<std::string> trusted;
        const char *what;
        const Bytes *answer; // null: no certificate
        int rc;
    } cases[] = {
        {{"root"}, "inter", &der_of("inter"), 0},
        {{"root"}, "a CA under another name", &root_signed("ca, other name"), -1},
        {{"root"}, "the sought name, no constraints", &root_signed("sought name, no constraints"), -1},
        {{"root"}, "the sought name, CA:FALSE", &root_signed("sought name, CA:FALSE"), -1},
        {{"other"}, "inter, no trusted CA signed it", &der_of("inter"), -1},
        {{"root"}, "no certificate", nullptr, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_asked.clear();
        TrustingHolder trusting(c.trusted, 2);
        fwCerts chain = chain_named({"aia"});
        fwCerts out(0);
        trusting.holder->IsChainTrusted(chain, out);
        ASSERT_FALSE(g_asked.empty());
        Asked asked = g_asked[0];
        g_asked.erase(g_asked.begin());
        fwCert *answer = c.answer ? shared_cert(*c.answer).release() : nullptr;
        // Under the trusted root every answer is one it signed, so no
        // refusal below comes from the signature.
        if (fwRootCA *root = trusting.holder->CAByName("root"); answer && root) {
            EXPECT_NE(root->CertBySignee(answer), nullptr);
        }
        EXPECT_EQ(asked.cb(answer, asked.opaque), c.rc);
        EXPECT_EQ(trusting.holder->imp()->IntermediateCAsCount(), c.rc == 0 ? 1 : 0);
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
    EXPECT_EQ(late.cb(shared_cert(der_of("inter")).release(), late.opaque), -1);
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
