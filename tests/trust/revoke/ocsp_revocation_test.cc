// The revocation check by OCSP against the fetcher slot and the shape of
// the chain, before any responder is asked.
#include <gtest/gtest.h>

#include "trust/revoke/ocsp_revocation.h"

namespace {

int g_calls = 0;
void count_call(fwValidationRC, const char *, int, long, void *)
{
    ++g_calls;
}

fwFetcher_stat refuse(void *, const fwGeneralName *, int, const hvBinBuf *, fwFetchOCSP_reply, fwOCSP_token)
{
    return fwFetcher_REFUSED;
}

} // namespace

TEST(OcspRevocation, WithoutAFetcherTheCheckIsRefused)
{
    fwOCSP_free_fetchers();
    fwCerts chain(2);
    int level = 7;
    g_calls = 0;
    EXPECT_EQ(fwOCSP_getRevocationState(nullptr, &chain, &level, nullptr, count_call, nullptr, 100, nullptr),
              fwVALIDATE_BAD_INPUT);
    EXPECT_EQ(level, 7);
    EXPECT_EQ(g_calls, 0);
    // A fetcher set and then freed leaves the slot empty again.
    fwOCSP_add_fetcher(refuse, nullptr, 0xff);
    fwOCSP_free_fetchers();
    EXPECT_EQ(fwOCSP_getRevocationState(nullptr, &chain, &level, nullptr, count_call, nullptr, 100, nullptr),
              fwVALIDATE_BAD_INPUT);
}
