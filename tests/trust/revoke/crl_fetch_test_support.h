// A fetcher kit for the CRL fetching tests: one fetcher whose behaviour is
// chosen per distribution point, answering on the default event loop (or
// inside its start call), over the CRL cache tests' small PKI with CRLs
// made by "openssl ca -gencrl". Each completion the caller gets is
// recorded, so that a test can hold that a request ends in exactly one.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/loop_turn.h"
#include "trust/crlcache/crl_cache_test_support.h"
#include "trust/pk_object_test_support.h"
#include "trust/prefetch/internal/prefetch_int.h"
#include "trust/revoke/fwFetchCRL.h"

// What the fetcher does with a search for one point.
struct Behaviour {
    enum Kind { REFUSE, NEVER, AT_ONCE, LATER, EMPTY_THEN_LATER } kind = REFUSE;
    // The CRLs of the (last) answer; empty answers with an empty list.
    std::vector<fwCRL *> crls = {};
    int delay_ms = 5;
};

// The gencrl dates of the CRLs: an hour around the tests' moment, or
// expired a day before it.
inline fwCRL *tool_crl(const std::string &last, const std::string &next)
{
    CachePki &pki = CachePki::get();
    static std::map<std::string, CrlPtr> made;
    CrlPtr &crl = made[last + next];
    if (!crl)
        crl = crl_of(
            pki.tool.crl(pki.root_pem, test_key("rsa2048"), {{"20", "291230000000Z"}}, {}, last, next));
    return crl.get();
}
inline fwCRL *good_crl()
{
    return tool_crl("291231230000Z", "300101010000Z");
}
inline fwCRL *expired_crl()
{
    return tool_crl("291229000000Z", "291230000000Z");
}
// Signed by a stranger's key: never good for the leaf.
inline fwCRL *forged_crl()
{
    static CrlPtr crl = root_crl({.forged = true});
    return crl.get();
}

class FetcherKit {
public:
    std::map<std::string, Behaviour> by_point;
    // Searches the kit holds unanswered (NEVER), to finish at the end.
    std::vector<fwCRL_asearch *> held;
    // What each call of the completion function returned.
    std::vector<bool> returns;
    int starts = 0;

    static fwFetcher_stat fetch(void *opaque, const fwGeneralName *dp, int, fwFetchCRL_cb_t done,
                                fwCRL_asearch *search)
    {
        auto *kit = static_cast<FetcherKit *>(opaque);
        ++kit->starts;
        auto it = kit->by_point.find(dp != nullptr ? dp->GetStr().getstr() : "");
        if (it == kit->by_point.end() || it->second.kind == Behaviour::REFUSE)
            return fwFetcher_REFUSED;
        const Behaviour &b = it->second;
        switch (b.kind) {
        case Behaviour::NEVER:
            kit->held.push_back(search);
            break;
        case Behaviour::AT_ONCE:
            kit->answer(done, search, b.crls, true);
            break;
        case Behaviour::EMPTY_THEN_LATER:
            kit->answer(done, search, {}, false);
            [[fallthrough]];
        default: {
            auto *d = new Delivery{kit, done, search, b.crls};
            kit->pending_.insert(d);
            T_event_sched_e(g_env_now(), b.delay_ms, deliver, d);
        }
        }
        return fwFetcher_STARTED;
    }

    void answer(fwFetchCRL_cb_t done, fwCRL_asearch *search, const std::vector<fwCRL *> &crls, bool last)
    {
        fwCRLs list(static_cast<int>(crls.size()) + 1);
        for (fwCRL *crl : crls) {
            fwSavePKobj(crl);
            list.Add(crl);
        }
        returns.push_back(done(&list, search, last));
    }

    // Ends every held search as a fetcher giving up would.
    void release_held()
    {
        for (fwCRL_asearch *search : held)
            returns.push_back(fwFetchCRL_cb(nullptr, search, true));
        held.clear();
    }

    // Ends every delivery still scheduled as a fetcher giving up would, and
    // takes it off the loop: a delivery left there would run in a later
    // test, on a kit that is gone.
    void cancel_deliveries()
    {
        for (Delivery *d : pending_) {
            T_event_desched_e(g_env_now(), deliver, d);
            returns.push_back(d->done(nullptr, d->search, true));
            delete d;
        }
        pending_.clear();
    }

    // Deliveries scheduled and not yet run.
    size_t pending() const { return pending_.size(); }

    static fwd_env *g_env_now()
    {
        if (g_env == nullptr)
            g_env = fwd_env_init();
        return g_env;
    }

private:
    struct Delivery {
        FetcherKit *kit;
        fwFetchCRL_cb_t done;
        fwCRL_asearch *search;
        std::vector<fwCRL *> crls;
    };
    static void deliver(void *opaque)
    {
        auto *d = static_cast<Delivery *>(opaque);
        d->kit->pending_.erase(d);
        d->kit->answer(d->done, d->search, d->crls, true);
        delete d;
    }
    std::set<Delivery *> pending_;
};

// One completion as the caller saw it.
struct FetchAnswer {
    int result;
    long this_update; // of the CRL handed over, 0 without one
    long expiry;
};

inline void record_answer(int result, fwCRL *crl, long expiry, void *opaque)
{
    static_cast<std::vector<FetchAnswer> *>(opaque)->push_back({result, crl ? crl->thisUpdate() : 0, expiry});
}

class CrlFetchTest : public CrlCacheTest {
protected:
    void SetUp() override
    {
        CrlCacheTest::SetUp();
        FetcherKit::g_env_now();
        fwCRLCache_add_fetcher(FetcherKit::fetch, &kit, 1);
    }
    void TearDown() override
    {
        kit.release_held();
        kit.cancel_deliveries();
        // A fetched CRL leaves its search in the prefetch list, with a call
        // scheduled on the default loop: neither may reach the next test.
        fwPrefetch__destroy_list();
        fwCRLCache_free_fetchers();
        CrlCacheTest::TearDown();
    }

    // A root CA of the PKI with the CRL time-out and, when given, forced
    // distribution points.
    RootPtr make_root(int crl_timeout, const std::vector<std::string> &points = {}, int ca_type = 1,
                      unsigned validation_type = 1)
    {
        CachePki &pki = CachePki::get();
        RootPtr root(new fwRootCA(kRootName, pki.root.get(), validation_type, ca_type, 255, nullptr, 0,
                                  nullptr, crl_timeout));
        if (!points.empty()) {
            fwGeneralNames names;
            for (const std::string &point : points) {
                fwGeneralName name = uri_name(point);
                names.Add(&name);
            }
            root->SetForcedCrlDp(&names);
        }
        return root;
    }

    // Asks for the leaf's CRL with a callback; the immediate result.
    int fetch(fwRootCA *root, int *reason = nullptr, fwCRL **found = nullptr)
    {
        CachePki &pki = CachePki::get();
        fwCRL *crl = nullptr;
        long expiry = 0;
        int why = 0;
        int rc = fwFetchCRL_e_With_Reason(nullptr, &crl, &expiry, pki.leaf.get(), 0, pki.root.get(), root,
                                          nullptr, record_answer, &answers, &why);
        if (reason != nullptr)
            *reason = why;
        if (found != nullptr)
            *found = crl;
        else
            fwFreeCRL(crl);
        return rc;
    }

    // Turns the default loop until n completions arrived or a second went
    // by.
    void wait_for(size_t n)
    {
        for (int i = 0; i < 1000 && answers.size() < n; ++i)
            turn_loop_briefly(g_env);
    }

    FetcherKit kit;
    std::vector<FetchAnswer> answers;
};
