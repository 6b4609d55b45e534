// A fetched certificate is learnt as an intermediate CA only when it is
// the issuer that was sought, it is a CA, and a root CA of the holder or an
// intermediate CA learnt before verifies it: whatever a URL serves cannot
// become a trusted issuer by itself.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include <openssl/objects.h>

#include "runtime/loop/events.h"
#include "trust/anchor/cert_fetcher.h"
#include "trust/anchor/internal/anchor_internal.h"
#include "trust/anchor/issuer_fetch.h"
#include "trust/holder/fwSWKeyHolder.h"

namespace {

const int kDefaultTimeoutMs = 30000;
int g_timeout_ms = kDefaultTimeoutMs;

// One fetch waiting for its answer. The fetcher and the timer know it by
// its number, so that a late answer finds nothing rather than freed memory.
struct PendingFetch {
    fwPKobjPtr<fwKeyHolder> holder; // the fetch's own reference
    fwDN issuer;                    // the name sought
};
std::map<uintptr_t, std::unique_ptr<PendingFetch>> g_pending;
uintptr_t g_next_id = 1;

// Takes the fetch of the number out of the table; null when it has ended.
std::unique_ptr<PendingFetch> take(uintptr_t id)
{
    auto it = g_pending.find(id);
    if (it == g_pending.end())
        return nullptr;
    std::unique_ptr<PendingFetch> fetch = std::move(it->second);
    g_pending.erase(it);
    return fetch;
}

void fetch_timed_out(void *opaque)
{
    if (std::unique_ptr<PendingFetch> fetch = take(reinterpret_cast<uintptr_t>(opaque)))
        ANCHOR_TOPIC("%s: no answer for '%s', given up", "fetch_timed_out",
                     fetch->issuer.GetStr() ? fetch->issuer.GetStr() : "");
}

// Whether cert may be learnt as the issuer the fetch sought.
bool acceptable(fwKeyHolder_imp &holder, const PendingFetch &fetch, fwCert &cert)
{
    static const char *const fn = "Fetch_IssuerCA_CB";
    if (!cert.Subject() || cert.Subject()->Equal(fetch.issuer) != 1) {
        ANCHOR_TOPIC("%s: not the issuer sought", fn);
        return false;
    }
    const fwBasicConstraint *bc = cert.GetBasicConstraint();
    if (!bc || !bc->IsCA()) {
        ANCHOR_TOPIC("%s: not a CA certificate", fn);
        return false;
    }
    if (!cert.Issuer())
        return false;
    fwRootCA *ca = holder.RootCA_Lookup(*cert.Issuer());
    if (ca && ca->CertBySignee(&cert))
        return true;
    fwCert *inter = holder.GetIntermediateCA(*cert.Issuer());
    if (inter && inter != &cert && inter->PubKey() && cert.VerifySig(inter->PubKey()) == 0)
        return true;
    ANCHOR_TOPIC("%s: no trusted CA signed it", fn);
    return false;
}

// The completion handed to the fetcher. It always consumes the
// certificate.
int Fetch_IssuerCA_CB(fwCert *fetched, void *opaque)
{
    static const char *const fn = "Fetch_IssuerCA_CB";
    // The fetcher hands its reference over with the call.
    fwPKobjPtr<fwCert> cert(fetched);
    uintptr_t id = reinterpret_cast<uintptr_t>(opaque);
    std::unique_ptr<PendingFetch> fetch = take(id);
    if (!fetch) {
        ANCHOR_TOPIC("%s: invalid opq.", fn);
        return -1;
    }
    T_event_desched(fetch_timed_out, opaque);
    int rc = -1;
    if (!cert) {
        ANCHOR_TOPIC("%s: invalid cert.", fn);
    } else if (acceptable(*fetch->holder->imp(), *fetch, *cert)) {
        ANCHOR_TOPIC("Fetch_IssuerCA_CB: Adding '%.69s'",
                     cert->Subject()->GetStr() ? cert->Subject()->GetStr() : "");
        rc = fetch->holder->AddIntermediateCA(cert.get());
    }
    return rc;
}

} // namespace

void IntermediateCA_set_fetch_timeout(int ms)
{
    g_timeout_ms = ms < 1 ? kDefaultTimeoutMs : ms;
}

int IntermediateCA_pending_fetches()
{
    return static_cast<int>(g_pending.size());
}

std::unique_ptr<fwGeneralNames> fwKeyHolder_imp::Issuer_from_AcessInfo(fwCert *cert)
{
    static const char *const fn = "fwKeyHolder_imp::Issuer_from_AcessInfo";
    if (!cert || !cert->OK()) {
        ANCHOR_TOPIC("%s: given cert is invalid", fn);
        return nullptr;
    }
    const fwAuthorityInfoAccess *aia = cert->AuthInfoAccess();
    if (!aia) {
        ANCHOR_TOPIC("%s: no infoAccess extension", fn);
        return nullptr;
    }
    fwAsnOid method(OBJ_nid2obj(NID_ad_ca_issuers));
    auto names = std::make_unique<fwGeneralNames>();
    aia->GetAccessByID(method, *names);
    if (names->Count() == 0) {
        ANCHOR_TOPIC("%s: infoAccess does not have id-ad-caIssuers", fn);
        return nullptr;
    }
    ANCHOR_TOPIC("%s: infoAccess has %d URLs of type id-ad-caIssuers", fn, names->Count());
    return names;
}

// Starts a fetch of each URL of cert's caIssuers while budget lasts; 0, or
// -1 when nothing could be asked.
static int fetch_issuers_of(fwKeyHolder_imp &imp, fwCert *cert, int level, int &budget)
{
    static const char *const fn = "fwSWKeyHolder_imp::Get_Issuers_of_cert";
    fwCert_fetcher_func fetcher = fwCert_get_fetcher();
    fwKeyHolder *handle = imp.GetReal();
    if (!fetcher || !handle) {
        ANCHOR_TOPIC("%s: fetch Func not defined", fn);
        return -1;
    }
    if (!cert->Issuer())
        return -1;
    std::unique_ptr<fwGeneralNames> urls = fwKeyHolder_imp::Issuer_from_AcessInfo(cert);
    if (!urls) {
        ANCHOR_TOPIC("%s: no Issuer CA extension for level %d", fn, level);
        return -1;
    }
    for (int i = 0; i < urls->Count() && budget > 0; ++i) {
        const fwGeneralName *url = urls->Get(i);
        fwString text = url->GetStr();
        if (!text.getstr() || !*text.getstr()) {
            ANCHOR_TOPIC("%s: invalid Issuer_URL: #%d", fn, i);
            continue;
        }
        ANCHOR_TOPIC("%s: URL #%d: %s", fn, i, text.getstr());
        --budget;
        uintptr_t id = g_next_id++;
        g_pending[id] =
            std::unique_ptr<PendingFetch>(new PendingFetch{fwSharePKobj(handle), *cert->Issuer()});
        void *opaque = reinterpret_cast<void *>(id);
        T_event_sched(g_timeout_ms, fetch_timed_out, opaque);
        fetcher(url, Fetch_IssuerCA_CB, opaque);
    }
    return 0;
}

int fwSWKeyHolder_imp::Get_Issuers_of_chain(const fwCerts &chain)
{
    static const char *const fn = "fwSWKeyHolder_imp::Get_Issuers_of_chain";
    if (!retrieval_on(fn))
        return 0;
    int budget = INTERMEDIATE_CA_MAX_FETCHES;
    for (int level = 0; level <= chain.Top() && budget > 0; ++level) {
        fwCert *cert = chain.Get(level);
        if (!cert) {
            ANCHOR_TOPIC("%s: invalid certificate in level %d", fn, level);
            continue;
        }
        fetch_issuers_of(*this, cert, level, budget);
    }
    return 0;
}
