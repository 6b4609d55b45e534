// The revocation check by OCSP without a responder: what ends a check at
// its start, replies made inside the fetcher's start call, the freshness
// of a good reply, and the debug dumps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/debug/debug.h"
#include "runtime/os/os_hvdir.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/internal/hvdir_state.h"
#include "support/temp_dir.h"
#include "trust/revoke/ocsp_revocation_test_support.h"

namespace {

// A fetcher that refuses, or answers inside its start call with the bytes
// it holds; it notes every address.
struct StubFetcher {
    // When set, fetch returns fwFetcher_REFUSED without calling the reply function. The address is
    // recorded first, so a refused start still adds one entry to asked; the "fetcher refuses" case
    // expects exactly 1.
    bool refuse = false;
    // These bytes are passed to the reply function synchronously, inside fetch. They start empty,
    // so every address gets a zero-length reply unless a test fills this in.
    Bytes reply;
    // Holds every address handed to fetch, in call order. Tests compare it with the URLs given to
    // revocation_root to see which responders were tried.
    std::vector<std::string> asked;

    // opaque is the StubFetcher registered with fwOCSP_add_fetcher. Because the reply is invoked
    // before fwFetcher_STARTED is returned, the check receives a reply for a fetch it has not yet
    // seen start.
    static fwFetcher_stat fetch(void *opaque, const fwGeneralName *url, int, const hvBinBuf *,
                                fwFetchOCSP_reply reply, fwOCSP_token token)
    {
        auto *self = static_cast<StubFetcher *>(opaque);
        self->asked.push_back(url->GetStr().getstr());
        if (self->refuse)
            return fwFetcher_REFUSED;
        reply(self->reply.data(), static_cast<long>(self->reply.size()), token);
        return fwFetcher_STARTED;
    }
};

// SetUp registers the stub only after OcspTest::SetUp, because the base reset calls
// fwOCSP_free_fetchers and would drop an earlier registration. The base TearDown frees it again,
// so the stub is not used after the fixture dies.
class OcspCheckStart : public OcspTest {
protected:
    void SetUp() override
    {
        OcspTest::SetUp();
        fwOCSP_add_fetcher(StubFetcher::fetch, &stub, 0xffff);
    }

    StubFetcher stub;
};

using OcspCheckStartNoFetcher = OcspTest;
using OcspFreshness = OcspTest;

// The check ends with -1000 before any fetch, leaves level at its -7 sentinel and never calls
// back.
TEST_F(OcspCheckStartNoFetcher, WithoutAFetcherTheCheckIsRefused)
{
    RevocationPki &pki = RevocationPki::get();
    RootPtr root = revocation_root({"http://responder.test/"});
    fwCerts chain = chain_of({&pki.good, &pki.root});
    StubFetcher stub;
    // A fetcher set and then freed leaves the slot empty again.
    fwOCSP_add_fetcher(StubFetcher::fetch, &stub, 0xffff);
    fwOCSP_free_fetchers();
    CheckAnswer answer;
    // -7 is a sentinel: if it is still there afterwards, the call never wrote a level.
    int level = -7;
    EXPECT_EQ(fwOCSP_getRevocationState(root.get(), &chain, &level, nullptr, CheckAnswer::record, &answer,
                                        100, nullptr),
              -1000);
    EXPECT_EQ(level, -7);
    EXPECT_TRUE(stub.asked.empty());
    EXPECT_EQ(answer.calls, 0);
}

// Every case ends inside the start call: nothing is delivered on a later turn and no token stays
// pending. A level of -7 means the call left level untouched.
TEST_F(OcspCheckStart, FailuresAtTheStartGiveNoCallback)
{
    RevocationPki &pki = RevocationPki::get();
    RootPtr with_server = revocation_root({"http://responder.test/"});
    RootPtr without = revocation_root();
    // Slots 0 and 2 are set and slot 1 stays empty, so the gap case expects the check to stop with
    // level 1, the index of the hole.
    fwCerts gap(3);
    gap.Set(0, cert_of(pki.good).release());
    gap.Set(2, cert_of(pki.root).release());
    // This chain has room for one certificate but holds none.
    fwCerts empty(1);
    // Capacity is 40, but 32 certificates are added, which is enough for the -1000 rejection.
    fwCerts too_long(40);
    for (int i = 0; i < 32; ++i)
        too_long.Add(cert_of(pki.root).release());
    fwCerts two = chain_of({&pki.good, &pki.root});
    // A chain of only the root has no level to ask about, so the check returns 0 and never reaches
    // the fetcher.
    fwCerts one = chain_of({&pki.root});
    struct Case {
        const char *name;
        fwRootCA *root;
        const fwCerts *chain;
        bool callback, refuse;
        int rc, level;
        int asked;
    };
    const Case cases[] = {
        {"no root CA", nullptr, &two, true, false, -1000, -7, 0},
        {"no callback", with_server.get(), &two, false, false, -1000, -7, 0},
        {"empty chain", with_server.get(), &empty, true, false, -1000, -7, 0},
        {"32 certificates", with_server.get(), &too_long, true, false, -1000, -7, 0},
        {"a gap in the chain", with_server.get(), &gap, true, false, -1000, 1, 0},
        {"one certificate: nothing to ask", with_server.get(), &one, true, false, 0, -7, 0},
        {"no address anywhere", without.get(), &two, true, false, -974, 0, 0},
        {"the fetcher refuses", with_server.get(), &two, true, true, -969, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The stub is shared across cases, so its record and refusal flag are reset each time.
        stub.asked.clear();
        stub.refuse = c.refuse;
        CheckAnswer answer;
        int level = -7;
        EXPECT_EQ(fwOCSP_getRevocationState(c.root, c.chain, &level, nullptr,
                                            c.callback ? CheckAnswer::record : nullptr, &answer, 100,
                                            nullptr),
                  c.rc);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(static_cast<int>(stub.asked.size()), c.asked);
        // A loop turn gives any deferred reply its chance to arrive; answer.calls staying 0 shows
        // none was queued.
        turn_loop_briefly(g_env);
        EXPECT_EQ(answer.calls, 0);
        EXPECT_EQ(fwOCSP__tokens_pending(), 0u);
    }
}

// A reply made inside the start call waits for the next loop turn: the
// check is started in full before any reply is counted.
TEST_F(OcspCheckStart, ReplyInsideTheStartCallComesOnTheNextTurn)
{
    // The stub's reply is empty, so both addresses are tried inside the start call, each with a
    // zero-length reply.
    RevocationPki &pki = RevocationPki::get();
    RootPtr root = revocation_root({"http://a.test/", "http://b.test/"});
    fwCerts chain = chain_of({&pki.good, &pki.root});
    CheckAnswer answer;
    // A timeout of 0 is passed, and -1 means the check is still pending when the call returns.
    ASSERT_EQ(fwOCSP_getRevocationState(root.get(), &chain, nullptr, nullptr, CheckAnswer::record, &answer, 0,
                                        nullptr),
              -1);
    EXPECT_EQ(stub.asked, (std::vector<std::string>{"http://a.test/", "http://b.test/"}));
    EXPECT_EQ(answer.calls, 0);
    // Between the start and the loop turn, exactly one token is held for this one check.
    EXPECT_EQ(fwOCSP__tokens_pending(), 1u);
    turn_loop_briefly(g_env);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.rc, -982); // neither address had a reply
    EXPECT_EQ(fwOCSP__tokens_pending(), 0u);
}

// Replies in order: the window each leaves is the next one's.
TEST_F(OcspFreshness, WindowCarriesFromReplyToReply)
{
    // All times are offsets from this fixed now, so the expected windows do not depend on the real
    // clock.
    const long now = 2000000000;
    struct Case {
        const char *name;
        std::optional<long> this_update, next_update; // relative to now
        bool fresh;
        long window_after;
    };
    // The cases must stay in this order, because each one reads the window the previous one left.
    // For example, "a day's interval" (this update -80000, next update +6400) sets the window to
    // 86400. The next case, with no next update and an age of 80000, is fresh against that window.
    // "next update before this update" stores an interval of -100, which the following case keeps.
    const Case cases[] = {
        {"no next update, an hour old", -3600, std::nullopt, true, 7200},
        {"no next update, just over the window", -7201, std::nullopt, false, 7200},
        {"next update 0 counts as none", -3600, -now, true, 7200},
        {"no this update", std::nullopt, 3600, false, 7200},
        {"this update two hours ahead", 7200, std::nullopt, true, 7200},
        {"this update further ahead", 7201, std::nullopt, false, 7200},
        {"a day's interval", -80000, 6400, true, 86400},
        {"the day's window kept without next update", -80000, std::nullopt, true, 86400},
        {"a short interval is raised to two hours", -3000, -2400, true, 7200},
        {"next update over two hours past", -90000, -7201, false, 82799},
        {"next update before this update", -100, -200, false, -100},
        {"the broken window kept", -1, std::nullopt, false, -100},
        {"next update equal to this update", -10, -10, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // value_or(0) maps an absent time to now, but an absent time is passed as nullptr anyway.
        // A next-update offset of -now gives nu = 0.
        long tu = now + c.this_update.value_or(0), nu = now + c.next_update.value_or(0);
        EXPECT_EQ(isReplyTimeRecent(now, c.this_update ? &tu : nullptr, c.next_update ? &nu : nullptr),
                  c.fresh);
        // The window is read after every call, because the next case depends on it.
        EXPECT_EQ(fwOCSP__freshness_window(), c.window_after);
    }
}

// Each character outside the kept set becomes '_'. '/' is replaced, so the name never contains a
// path separator. Every byte of a multibyte UTF-8 character becomes its own '_', so "é" turns into
// "__".
TEST(OcspDump, NamesKeepOnlySafeCharacters)
{
    struct Case {
        const char *text, *name;
    };
    const Case cases[] = {
        {"CN=good.example.test,O=Example", "req_CN=good.example.test,O=Example"},
        {"CN=a/b c", "req_CN=a_b_c"},
        {"../../etc/passwd", "req_.._.._etc_passwd"},
        {"CN=\xc3\xa9t\xc3\xa9", "req_CN=__t__"},
        {"a\tb\nc;d|e*f?g", "req_a_b_c_d_e_f_g"},
        {"", "req_"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fwOCSP__dump_name("req_", c.text), c.name) << c.text;
    // The cap applies to the whole name, prefix included: "rep_" plus 500 'x' gives 200
    // characters.
    EXPECT_EQ(fwOCSP__dump_name("rep_", std::string(500, 'x').c_str()).size(), 200u);
}

// With debugging on, the request and each reply land in the product's tmp
// directory, mode 0600, and a link planted under a dump's name is not
// followed.
TEST_F(OcspCheckStart, DumpsWithDebuggingOn)
{
    TempDir product;
    std::filesystem::create_directory(product.file("tmp"));
    // The value is copied into a std::string because setenv may invalidate the pointer getenv
    // returned.
    const char *saved_dir = getenv("FWDIR");
    std::string saved = saved_dir != nullptr ? saved_dir : "";
    // The hvdir state is cleared before FWDIR is set, so hvdir_init runs against the temporary
    // product directory. It is cleared again at the end so later tests do not inherit that
    // directory.
    hvdir__reset();
    setenv("FWDIR", product.path().c_str(), 1);
    ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
    product.write("victim", "keep");
    // The fixture resets the dump number to 1, so the first reply's dump is named rep_1. A link is
    // planted there; victim must still read "keep" afterwards.
    std::filesystem::create_symlink(product.file("victim"), product.file("tmp/rep_1"));
    int saved_debug = dodebugprt;
    dodebugprt = 1;
    // The debug output is captured only to keep it off the console; it is discarded after the
    // check.
    testing::internal::CaptureStderr();

    RevocationPki &pki = RevocationPki::get();
    RootPtr root = revocation_root({"http://a.test/", "http://b.test/"});
    fwCerts chain = chain_of({&pki.good, &pki.root});
    // Both addresses receive these same bytes, and the second reply's dump must match them
    // exactly.
    stub.reply = {0x30, 0x03, 0x0a, 0x01, 0x01};
    CheckAnswer answer;
    EXPECT_EQ(fwOCSP_getRevocationState(root.get(), &chain, nullptr, nullptr, CheckAnswer::record, &answer, 0,
                                        nullptr),
              -1);
    turn_loop_briefly(g_env);

    // Debugging, hvdir and FWDIR are restored before any check, so the final ASSERT cannot leave
    // them changed.
    testing::internal::GetCapturedStderr();
    dodebugprt = saved_debug;
    hvdir__reset();
    if (saved_dir != nullptr)
        setenv("FWDIR", saved.c_str(), 1);
    else
        unsetenv("FWDIR");

    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.rc, -981); // malformedRequest, from the second reply
    // The number went from 1 to 3, one step for each of the two replies.
    EXPECT_EQ(fwOCSP__dump_number(), 3);
    EXPECT_EQ(read_file(product.file("victim")), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(read_file(product.file("tmp/rep_2")), stub.reply);
    std::vector<std::string> requests;
    for (const auto &entry : std::filesystem::directory_iterator(product.file("tmp"))) {
        std::string name = entry.path().filename();
        struct stat st {};
        // lstat is used so a link is examined rather than followed. Only req_ dumps are counted,
        // and each must have mode 0600 and a non-empty body starting with the byte checked.
        if (name.rfind("req_", 0) == 0 && lstat(entry.path().c_str(), &st) == 0) {
            requests.push_back(name);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            Bytes der = read_file(entry.path());
            EXPECT_TRUE(!der.empty() && der[0] == 0x30);
        }
    }
    // The request is dumped once, although two addresses were asked.
    EXPECT_EQ(requests.size(), 1u);
    struct stat st {};
    // rep_2 must be a real file with mode 0600.
    ASSERT_EQ(lstat(product.file("tmp/rep_2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

} // namespace
