// The revocation check by OCSP against real responders: each pending check
// ends in exactly one callback, whatever its responders do, and leaves no
// token behind once every post has been answered.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "trust/revoke/ocsp_revocation_test_support.h"
#include "trust/validate/validate_clock.h"

namespace {

long g_offset = 0;
long offset_clock()
{
    return time(nullptr) + g_offset;
}

class OcspResponders : public OcspTest {
protected:
    static void SetUpTestSuite()
    {
        RevocationPki &pki = RevocationPki::get();
        root = new Responder(pki.root_pem, pki.root_index, pki.root_responder_pem);
        issuing = new Responder(pki.issuing_pem, pki.issuing_index, pki.issuing_responder_pem);
        // Its replies name a next update one minute after this update.
        short_lived = new Responder(pki.root_pem, pki.root_index, pki.root_responder_pem, "-nmin 1");
        stopped = new Responder(pki.root_pem, pki.root_index, pki.root_responder_pem);
        stopped->stop();
    }
    static void TearDownTestSuite()
    {
        delete root;
        delete issuing;
        delete short_lived;
        delete stopped;
    }
    void SetUp() override
    {
        OcspTest::SetUp();
        g_offset = 0;
        fwValidate_SetTimeSource(offset_clock);
    }

    static inline Responder *root, *issuing, *short_lived, *stopped;
};

TEST_F(OcspResponders, EachPendingCheckEndsInExactlyOneCallback)
{
    RevocationPki &pki = RevocationPki::get();
    SilentPeer silent1, silent2;
    const std::string R = "http://root.responder.test/", S1 = "http://silent-1.test/",
                      S2 = "http://silent-2.test/", X = "http://stopped.test/", N = "http://short.test/";
    struct Case {
        const char *name;
        std::vector<const Bytes *> chain;
        std::vector<std::string> root_urls, global_urls;
        long offset;
        int timeout_ms;
        int rc;     // what the start gives
        int answer; // what the callback gives (none unless rc is -1)
        int level;
        bool expiry; // the answer carries the reply's next update
    };
    const Case cases[] = {
        {"good", {&pki.good, &pki.root}, {R}, {}, 0, 5000, -1, 0, 0, true},
        {"revoked", {&pki.revoked, &pki.root}, {R}, {}, 0, 5000, -1, -991, 0, false},
        {"unknown", {&pki.unknown, &pki.root}, {R}, {}, 0, 5000, -1, -975, 0, false},
        {"one of two silent", {&pki.good, &pki.root}, {S1, R}, {}, 0, 0, -1, 0, 0, true},
        {"responder stopped", {&pki.good, &pki.root}, {X}, {}, 0, 5000, -1, -982, 0, false},
        {"time-out", {&pki.good, &pki.root}, {S1}, {}, 0, 300, -1, -989, -1, false},
        {"time-out, both silent", {&pki.good, &pki.root}, {S1, S2}, {}, 0, 300, -1, -989, -1, false},
        {"next update two hours past", {&pki.good, &pki.root}, {N}, {}, 7300, 5000, -1, -971, 0, true},
        {"global list over the root's",
         {&pki.good, &pki.root},
         {"http://elsewhere.test/"},
         {R},
         0,
         5000,
         -1,
         0,
         0,
         true},
        {"three levels, by the certificates' addresses",
         {&pki.issued_good, &pki.issuing, &pki.root},
         {},
         {},
         0,
         5000,
         -1,
         0,
         0,
         true},
        {"three levels, the leaf revoked",
         {&pki.issued_revoked, &pki.issuing, &pki.root},
         {},
         {},
         0,
         5000,
         -1,
         -991,
         0,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_offset = c.offset;
        HttpFetcher fetcher;
        fetcher.routes = {{R, {root->port(), 20}},
                          {"http://root-responder.test/", {root->port(), 20}},
                          {"http://issuing-responder.test/", {issuing->port(), 20}},
                          {N, {short_lived->port(), 20}},
                          // The client retries a refused connection until its time-out.
                          {X, {stopped->port(), 1}},
                          {S1, {silent1.port(), 1}},
                          {S2, {silent2.port(), 1}}};
        auto global = std::make_unique<fwPKObjects>();
        for (const std::string &url : c.global_urls) {
            auto *server = new fwOcspServer("global", url.c_str(), nullptr);
            global->Add(server);
            fwFreePKobj(server);
        }
        if (!c.global_urls.empty())
            fwOCSP_setServers(global.get());
        RootPtr root_ca = revocation_root(c.root_urls);
        fwCerts chain = chain_of(c.chain);
        CheckAnswer answer;
        int level = -7;
        EXPECT_EQ(fwOCSP_getRevocationState(root_ca.get(), &chain, &level, nullptr, CheckAnswer::record,
                                            &answer, c.timeout_ms, nullptr),
                  c.rc);
        fwOCSP_unsetServers();
        settle(answer, fetcher);
        // Once more after the last delivery: a second callback would come now.
        turn_loop_briefly(default_env());
        EXPECT_EQ(fetcher.outstanding(), 0);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.rc, c.answer);
        EXPECT_EQ(answer.level, c.level);
        if (c.expiry)
            EXPECT_NEAR(answer.expiry, time(nullptr) + (c.offset != 0 ? 60 : 86400), 600);
        else
            EXPECT_EQ(answer.expiry, -1);
        EXPECT_EQ(fwOCSP__tokens_pending(), 0u);
    }
}

// A reply that comes after the time-out retired its token is dropped: it
// finds no token, and the check is not answered a second time.
TEST_F(OcspResponders, LateRepliesFindNoToken)
{
    RevocationPki &pki = RevocationPki::get();
    SilentPeer silent;
    HttpFetcher fetcher;
    fetcher.routes = {{"http://silent.test/", {silent.port(), 1}}};
    RootPtr root_ca = revocation_root({"http://silent.test/", "http://silent.test/"});
    fwCerts chain = chain_of({&pki.good, &pki.root});
    CheckAnswer answer;
    // The posts' own time-out (1 s) ends them after the check's (200 ms);
    // their replies are held until the check has answered, so that a loop
    // slowed past both cannot deliver one first.
    fetcher.hold();
    ASSERT_EQ(fwOCSP_getRevocationState(root_ca.get(), &chain, nullptr, nullptr, CheckAnswer::record, &answer,
                                        200, nullptr),
              -1);
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         answer.calls == 0 && std::chrono::steady_clock::now() < end;)
        turn_loop_briefly(default_env());
    fetcher.release();
    settle(answer, fetcher);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.rc, -989);
    EXPECT_EQ(fetcher.reply_returns, (std::vector<int>{-1, -1}));
}

// A request refused below a level already posted ends the check at once;
// the posted level's reply still finds its token and only frees it.
TEST_F(OcspResponders, RefusalBelowAPostedLevel)
{
    RevocationPki &pki = RevocationPki::get();
    HttpFetcher fetcher;
    fetcher.routes = {{"http://root-responder.test/", {root->port(), 20}}};
    RootPtr root_ca = revocation_root();
    fwCerts chain = chain_of({&pki.issued_good, &pki.issuing, &pki.root});
    CheckAnswer answer;
    int level = -7;
    EXPECT_EQ(fwOCSP_getRevocationState(root_ca.get(), &chain, &level, nullptr, CheckAnswer::record, &answer,
                                        5000, nullptr),
              -969);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(fetcher.asked,
              (std::vector<std::string>{"http://root-responder.test/", "http://issuing-responder.test/"}));
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         fetcher.outstanding() > 0 && std::chrono::steady_clock::now() < end;)
        turn_loop_briefly(default_env());
    EXPECT_EQ(fetcher.reply_returns, std::vector<int>{0});
    EXPECT_EQ(answer.calls, 0);
    EXPECT_EQ(fwOCSP__tokens_pending(), 0u);
}

} // namespace
