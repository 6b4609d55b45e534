// The checks by OCSP and the table of their pending tokens. A fetcher only
// ever holds a token's id, so a reply or time-out for a token already
// retired finds nothing and touches no freed memory.
#include <unordered_map>
#include <utility>

#include "trust/revoke/internal/ocsp_revocation_int.h"

static_assert(sizeof(void *) >= sizeof(fwOCSP_token), "a token id travels as a scheduled call's opaque");

namespace {

std::unordered_map<fwOCSP_token, fwOCSP__token *> &table()
{
    static auto *tokens = new std::unordered_map<fwOCSP_token, fwOCSP__token *>;
    return *tokens;
}

fwOCSP_token g_next_id = 1;

} // namespace

fwOCSP__check::fwOCSP__check(const fwCerts &chain, fwValidation_cb callback, void *opaque,
                             fwPKobjPtr<fwRootCA> root_ca)
    : fwOcspValidationStat(chain, callback, opaque, root_ca ? root_ca->Cert() : nullptr),
      root_ca(std::move(root_ca))
{}

fwOCSP__check::~fwOCSP__check() = default;

fwOCSP__token *fwOCSP__token_new(fwOCSP__check *check, int level, fwd_env *env)
{
    auto *token = new fwOCSP__token(check, level, env, g_next_id++);
    table().emplace(token->id, token);
    return token;
}

fwOCSP__token *fwOCSP__token_find(fwOCSP_token id)
{
    auto it = table().find(id);
    return it != table().end() ? it->second : nullptr;
}

void fwOCSP__token_retire(fwOCSP__token *token)
{
    table().erase(token->id);
    if (token->timer)
        T_event_desched_e(token->env, fwOCSPValRev_timeout, reinterpret_cast<void *>(token->id));
    delete token;
}

size_t fwOCSP__tokens_pending()
{
    return table().size();
}

void fwOCSP__answer(fwOCSP__check *check, int rc, int level, long expiry)
{
    fwValidation_cb callback = check->callback;
    if (callback == nullptr)
        return;
    // Cleared first: whatever the callback does, it is never called again.
    check->callback = nullptr;
    ++check->holds;
    callback(static_cast<fwValidationRC>(rc), nullptr, level, expiry, check->opaque);
    --check->holds;
}

void fwOCSP__release_if_done(fwOCSP__check *check)
{
    if (check->pending != 0 || check->holds != 0)
        return;
    OCSP_REV_DEBUG(
        "fwOCSP__release_if_done: time for cleanup. replies for all levels, from all servers arrived.");
    delete check;
}
