// The state of an asynchronous check keeps its own references: the caller
// may release the chain and the root as soon as the check is started.
#include <gtest/gtest.h>

#include "trust/validate/fwValidationStat.h"
#include "trust/validate/trust_tool_certs.h"

namespace {

TEST(ValidationStat, KeepsChainAndRootPastTheCaller)
{
    ToolCerts tool;
    Bytes der = tool.self_signed(test_key("rsa1024"), "/CN=kept leaf");
    Bytes root_der = tool.self_signed(test_key("rsa2048"), "/CN=kept root");
    fwCerts *chain = new fwCerts(2);
    chain->Add(cert_of(der).release());
    fwCert *root = cert_of(root_der).release();

    auto *stat = new fwOcspValidationStat(*chain, nullptr, nullptr, root);
    fwCerts_Free(chain);
    fwCert_Free(root);
    EXPECT_EQ(stat->rc, fwVALIDATE_OK);
    EXPECT_EQ(stat->level, 0);
    EXPECT_EQ(stat->expiry, -1);
    EXPECT_EQ(stat->pending, 0u);
    // Read after the caller's release: the sanitizer build catches a state
    // that borrowed instead of retaining.
    ASSERT_NE(stat->chain.Get(0), nullptr);
    EXPECT_STREQ(stat->chain.Get(0)->Subject()->GetStr(), "CN=kept leaf");
    EXPECT_STREQ(stat->root->Subject()->GetStr(), "CN=kept root");

    fwValidationStat_opaque *token = new fwOcspValidationStat_opaque(stat, 0, nullptr);
    static_cast<fwOcspValidationStat_opaque *>(token)->nonce.assign(16, 0x5a);
    // Both are destroyed through their bases; their own parts go too (the
    // sanitizer build sees a leak otherwise).
    delete token;
    delete static_cast<fwValidationStat *>(stat);
}

} // namespace
