// Revocation checking by OCSP: the fetcher slot, the global server list,
// and the start of a check, which posts one request per chain level to
// every responder address of that level.
#include "trust/revoke/ocsp_revocation.h"

#include <openssl/objects.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "trust/holder/fwOcspServer.h"
#include "trust/ocsp/hvOcsp.h"
#include "trust/revoke/internal/ocsp_revocation_int.h"

namespace {

struct FetcherSlot {
    fwOCSPFetcher fetcher = nullptr;
    void *opaque = nullptr;
    unsigned mask = 0;
};
FetcherSlot g_slot;

const fwPKObjects *g_servers = nullptr;

// A longer chain would need pending bits past those of the masks.
constexpr int kMaxChain = 31;

using Urls = std::vector<std::unique_ptr<fwGeneralName>>;

void urls_of_root(const fwRootCA *root, Urls &urls)
{
    OCSP_REV_DEBUG("fwOCSP_getServerURL: look for the url on the root ca");
    for (fwOCSP_iterator_imp it(root->OcspServers()); it.Curr() != nullptr; it.NextServer()) {
        const char *url = it.CurrServer()->Url();
        if (url == nullptr || *url == '\0')
            continue;
        OCSP_REV_DEBUG("fwOCSP_getServerURL: got url from ocsp server: %s", url);
        auto name = std::make_unique<fwGeneralName>(fwGN_URI, url, static_cast<int>(strlen(url)));
        if (name->GetType() != fwGN_URI)
            continue;
        OCSP_REV_DEBUG("fwOCSP_getServerURL: add %s to url list", url);
        urls.push_back(std::move(name));
    }
}

void urls_of_cert(const fwCert *cert, Urls &urls)
{
    const fwAuthorityInfoAccess *aia = cert->AuthInfoAccess();
    if (aia == nullptr) {
        OCSP_REV_DEBUG("fwOCSP_getServerURL: No AuthorityInfoAccess extension in cert");
        return;
    }
    OCSP_REV_DEBUG("fwOCSP_getServerURL: got the access info from the cert");
    fwGeneralNames names;
    aia->GetAccessByID(fwAsnOid(OBJ_nid2obj(NID_ad_OCSP)), names);
    for (int i = 0; i < names.Count(); ++i)
        if (names.Get(i)->GetType() == fwGN_URI)
            urls.push_back(std::make_unique<fwGeneralName>(*names.Get(i)));
}

// The root CA a check works with: the caller's, or, while a global server
// list is set, a copy of it naming those servers. The caller's root CA is
// shared by other checks and by the key holder, so it is not changed.
fwPKobjPtr<fwRootCA> root_for_check(fwRootCA *root)
{
    if (g_servers == nullptr)
        return fwSharePKobj(root);
    OCSP_REV_DEBUG("fwOCSP_setParamsOnRootCA: add OCSP_servers");
    auto *servers = new fwPKObjects;
    for (int i = 0; i < g_servers->Size(); ++i)
        if (g_servers->Get(i) != nullptr)
            servers->Add(g_servers->Get(i));
    return fwPKobjPtr<fwRootCA>(new fwRootCA(new fwRootCA_imp(
        root->StoredName(), root->Cert(), root->ValidationType(), root->CaType(), root->Purpose(), root->Id(),
        root->IdLen(), root->NameConstraints(), root->CrlTimeout(), root->RevocationMethod(), servers)));
}

// Builds and posts the request of level L to every address. 0, or the
// failure that ends the check.
int post_level(fwOCSP__check *check, int L, const fwCerts *chain, int timeout_ms, fwd_env *env)
{
    static const char fn[] = "fwOCSP_getRevocationState";
    fwCert *subject = chain->Get(L);
    fwCert *issuer = chain->Get(L + 1);
    Urls urls;
    urls_of_root(check->root_ca.get(), urls);
    if (urls.empty())
        urls_of_cert(subject, urls);
    if (urls.empty()) {
        OCSP_REV_DEBUG("%s: No url for cert %p", fn, static_cast<void *>(subject));
        return fwVALIDATE_OCSP_NO_URL;
    }
    hvBinBuf request;
    hvBinBuf *nonce = nullptr;
    int rc = hvOcsp_createRequest(subject, issuer, 0, nullptr, &request, &nonce);
    std::unique_ptr<hvBinBuf> nonce_owner(nonce);
    if (rc != 0) {
        OCSP_REV_DEBUG("%s: failed to create an OCSP request for cert %p", fn, static_cast<void *>(subject));
        return rc;
    }
    if (herror__gate()) {
        const fwDN *dn = subject->Subject();
        fwOCSP__dump(fwOCSP__dump_name("req_", dn != nullptr ? dn->GetStr() : ""), request.Data(),
                     request.Len());
    }
    fwOCSP__token *token = fwOCSP__token_new(check, L, env);
    if (nonce != nullptr && !nonce->IsEmpty())
        token->nonce.assign(nonce->Data(), nonce->Data() + nonce->Len());
    for (size_t i = 0; i < urls.size() && rc == 0; ++i) {
        // Counted before the call; the check's hold keeps any reply made
        // inside the call for the next loop turn.
        ++token->replies;
        if (g_slot.fetcher(g_slot.opaque, urls[i].get(), 0, &request, fwFetchOCSP_cb, token->id) !=
            fwFetcher_STARTED) {
            --token->replies;
            OCSP_REV_DEBUG("%s: Failed to post the request to the ocsp server", fn);
            rc = fwVALIDATE_OCSP_NOT_POSTED;
            break;
        }
        OCSP_REV_DEBUG("%s: Request %zu of cert %p, ca-cert %p, root %p had been sent to the ocsp server", fn,
                       i, static_cast<void *>(subject), static_cast<void *>(issuer),
                       static_cast<void *>(check->root_ca.get()));
    }
    if (token->replies == 0) {
        fwOCSP__token_retire(token);
        return rc;
    }
    // Requests that went out are followed to their end even when a later
    // address refused, so their replies find a live token.
    check->pending |= 1u << L;
    check->unanswered |= 1u << L;
    if (timeout_ms > 0) {
        token->timer = true;
        T_event_sched_e(env, timeout_ms, fwOCSPValRev_timeout, reinterpret_cast<void *>(token->id));
    }
    return rc;
}

} // namespace

void fwOCSP_add_fetcher(fwOCSPFetcher fetcher, void *opaque, unsigned mask)
{
    if (g_slot.fetcher != nullptr)
        OCSP_REV_DEBUG("%s: ocsp fetcher had alredy been initialized!!", "fwOCSP_add_fetcher");
    g_slot = FetcherSlot{fetcher, opaque, mask};
}

void fwOCSP_free_fetchers()
{
    g_slot = FetcherSlot{};
}

void fwOCSP_setServers(const fwPKObjects *servers)
{
    g_servers = servers;
}

void fwOCSP_unsetServers()
{
    g_servers = nullptr;
}

int fwOCSP_getRevocationState(fwRootCA *root, const fwCerts *chain, int *level, const ValidateParams *,
                              fwValidation_cb callback, void *opaque, int timeout_ms, fwd_env *env)
{
    static const char fn[] = "fwOCSP_getRevocationState";
    int top = chain != nullptr ? chain->Top() : -1;
    OCSP_REV_DEBUG("%s: Entering. %d certs in chain", fn, top + 1);
    if (g_slot.fetcher == nullptr) {
        OCSP_REV_DEBUG("%s: OCSP fetcher was not initialized. this should not happen!!!", fn);
        return fwVALIDATE_BAD_INPUT;
    }
    if (root == nullptr || callback == nullptr || top < 0 || top >= kMaxChain) {
        OCSP_REV_DEBUG("%s: no root CA, no callback, or a chain of %d certs", fn, top + 1);
        return fwVALIDATE_BAD_INPUT;
    }
    // The state keeps a compact copy of the chain, so a gap would shift the
    // levels: refuse it before anything is posted.
    for (int L = top; L >= 0; --L) {
        if (chain->Get(L) == nullptr) {
            OCSP_REV_DEBUG("%s: no certificate at level %d", fn, L);
            if (level != nullptr)
                *level = L;
            return fwVALIDATE_BAD_INPUT;
        }
    }
    if (top == 0)
        return fwVALIDATE_OK;
    auto *check = new fwOCSP__check(*chain, callback, opaque, root_for_check(root));
    ++check->holds;
    int rc = 0;
    int L = top - 1;
    for (; L >= 0 && rc == 0; --L)
        rc = post_level(check, L, chain, timeout_ms, env);
    --check->holds;
    if (rc == 0) {
        fwOCSP__release_if_done(check);
        return fwVALIDATE_ASYNC;
    }
    // The caller has the answer; requests still out only free the state.
    check->callback = nullptr;
    if (level != nullptr)
        *level = L + 1;
    fwOCSP__release_if_done(check);
    return rc;
}
