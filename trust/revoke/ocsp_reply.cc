// The replies to OCSP requests and their time-outs, on the check's event
// loop, and the freshness test of a good reply.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "trust/ocsp/hvOcsp.h"
#include "trust/revoke/internal/ocsp_revocation_int.h"
#include "trust/validate/validate_clock.h"

namespace {

// How far update times may lie in the future, and the least window.
constexpr long kSlack = 7200;

// The freshness window, shared by every check. isReplyTimeRecent sets it from each reply that
// carries both update times and keeps that value for later replies, including ones that lack those
// times.
long g_window = kSlack;
// The number of the next reply dump, so dumps are named "rep_1", "rep_2" and so on; it only goes
// up when a reply is actually dumped.
int g_dump_number = 1;

// A reply that came while the check's own code was running, kept for the
// next loop turn.
struct DeferredReply {
    fwOCSP_token id;
    std::vector<unsigned char> bytes;
    long len;
};

// Takes back ownership so the copy is freed after the replay. A zero length replays as a null
// reply, which fwFetchOCSP_cb reads as no reply.
void replay(void *opaque)
{
    std::unique_ptr<DeferredReply> d(static_cast<DeferredReply *>(opaque));
    fwFetchOCSP_cb(d->len > 0 ? d->bytes.data() : nullptr, d->len, d->id);
}

void defer(fwOCSP__token *token, const unsigned char *reply, long len)
{
    // Only the token id is kept, so a token retired before the replay is simply not found. The
    // bytes are copied so the replay does not depend on the fetcher's buffer outliving this call.
    auto *d = new DeferredReply{token->id, {}, len};
    if (len > 0)
        d->bytes.assign(reply, reply + len);
    T_event_sched_e(token->env, 0, replay, d);
}

// Processes one reply of level L; the check's new state is left in
// check->rc and its masks. -991 is returned for the caller to answer.
int process(fwOCSP__check *check, fwOCSP__token *token, const unsigned char *reply, long len)
{
    static const char fn[] = "fwFetchOCSP_cb";
    int L = token->level;
    int rc;
    long *this_update = nullptr;
    long *next_update = nullptr;
    OCSP_REV_DEBUG("%s: about to process the reply.", fn);
    // A length above INT_MAX cannot pass through the parser's int length, so it counts as a reply
    // that failed to decode.
    if (len > INT_MAX) {
        rc = fwVALIDATE_OCSP_DECODE;
    } else {
        fwCerts requested(1);
        fwCert *subject = check->chain.Get(L);
        signed__add_shared(requested, subject);
        hvBinBuf nonce(token->nonce.data(), static_cast<uint32_t>(token->nonce.size()));
        rc = hvOcsp_processReply(reply, static_cast<int>(len), &requested, check->root_ca.get(),
                                 check->chain.Get(L + 1), token->nonce.empty() ? nullptr : &nonce,
                                 check->option, check->certs, &this_update, &next_update);
    }
    // Owns whatever update times the parser allocated (either may be null), so they are freed on
    // every return below.
    std::unique_ptr<long> tu(this_update), nu(next_update);
    if (rc == fwVALIDATE_REVOKED)
        return rc;
    if (rc == 0) {
        // The expiry becomes the earliest nextUpdate of the good replies. For example, with an
        // expiry of -1, a nextUpdate of 5000 sets it to 5000; a later nextUpdate of 4000 lowers it
        // to 4000.
        if (nu && *nu > 0 && (check->expiry == -1 || *nu < check->expiry))
            check->expiry = *nu;
        if (isReplyTimeRecent(fwValidate_Now(), tu.get(), nu.get())) {
            // One good, fresh reply answers the level, whatever its other responders still send.
            check->unanswered &= ~(1u << L);
            return 0;
        }
        OCSP_REV_DEBUG("%s: the reply is too old", fn);
        rc = fwVALIDATE_OCSP_TOO_OLD;
    }
    // The caller has already counted this reply down. A failure is stored only when no other
    // responder of the level may still answer well.
    if (token->replies == 0) {
        OCSP_REV_DEBUG("%s: Not expecting other replies for this level (%d). Validation failed", fn, L);
        check->rc = static_cast<fwValidationRC>(rc);
    }
    return 0;
}

} // namespace

long fwOCSP__freshness_window()
{
    return g_window;
}

void fwOCSP__set_freshness_window(long seconds)
{
    g_window = seconds;
}

int fwOCSP__dump_number()
{
    return g_dump_number;
}

void fwOCSP__set_dump_number(int number)
{
    g_dump_number = number;
}

int fwFetchOCSP_cb(const unsigned char *reply, long len, fwOCSP_token id)
{
    static const char fn[] = "fwFetchOCSP_cb";
    fwOCSP__token *token = fwOCSP__token_find(id);
    if (token == nullptr) {
        OCSP_REV_DEBUG("%s: invalid opaque!!", fn);
        return -1;
    }
    if (reply == nullptr)
        len = 0;
    fwOCSP__check *check = token->check();
    // The check's own code is on the stack (posting, or the callback inside fwOCSP__answer), so
    // the reply is handled on the next loop turn.
    if (check->holds != 0) {
        defer(token, reply, len);
        return 0;
    }
    OCSP_REV_DEBUG("%s: Entering, reply len = %ld ", fn, len);
    if (herror__gate() && len > 0) {
        fwOCSP__dump(fwOCSP__dump_name("rep_", std::to_string(g_dump_number).c_str()), reply,
                     static_cast<size_t>(len));
        ++g_dump_number;
    }
    int L = token->level;
    uint32_t bit = 1u << L;
    // Counted down before processing, so process() and the branches below see how many replies of
    // this level are still to come.
    if (--token->replies <= 0) {
        OCSP_REV_DEBUG("%s: replies for this level (%d) have arrived from all servers", fn, L);
        check->pending &= ~bit;
    }
    // Replies for an answered level, or a check whose callback is gone, are only counted and never
    // parsed.
    bool open = check->callback != nullptr && (check->unanswered & bit) != 0;
    int revoked = 0;
    if (open && len >= 1) {
        revoked = process(check, token, reply, len);
    } else if (open && token->replies > 0) {
        OCSP_REV_DEBUG(
            "%s: cannot process reply for this level (%d); waiting for other replies. reply len = %ld", fn, L,
            len);
    } else if (open) {
        OCSP_REV_DEBUG(
            "%s: cannot process reply for this level (%d) and not expecting replies from different "
            "servers. Validation failed",
            fn, L);
        check->rc = fwVALIDATE_OCSP_UNREACHABLE;
    }
    // The token goes before the callback runs, so nothing the callback does
    // can meet it half handled.
    if (token->replies <= 0)
        fwOCSP__token_retire(token);
    // The hold keeps fwOCSP__release_if_done from freeing the check while the callback runs.
    ++check->holds;
    // A revocation is answered at once with its level and no expiry. Otherwise the answer waits
    // until every level is answered or a failure is stored.
    if (revoked != 0)
        fwOCSP__answer(check, revoked, L, -1);
    else if (check->unanswered == 0 || check->rc != 0)
        fwOCSP__answer(check, check->rc, 0, check->expiry);
    --check->holds;
    fwOCSP__release_if_done(check);
    return 0;
}

void fwOCSPValRev_timeout(void *opaque)
{
    static const char fn[] = "fwOCSPValRev_timeout";
    fwOCSP__token *token = fwOCSP__token_find(reinterpret_cast<fwOCSP_token>(opaque));
    if (token == nullptr) {
        OCSP_REV_DEBUG("%s: token already retired", fn);
        return;
    }
    // The level ends here whatever its other responders do: waiting on for
    // one that never answers would leave the check without an answer.
    fwOCSP__check *check = token->check();
    int L = token->level;
    uint32_t bit = 1u << L;
    // Cleared before retiring, so the retire does not deschedule the call that is already running.
    token->timer = false;
    fwOCSP__token_retire(token);
    // Later replies for this level find no token and return -1.
    check->pending &= ~bit;
    if (check->callback == nullptr)
        OCSP_REV_DEBUG("%s: already canceled?", fn);
    else if ((check->unanswered & bit) != 0)
        fwOCSP__answer(check, fwVALIDATE_CRL_FETCH_FAILED, -1, -1);
    fwOCSP__release_if_done(check);
}

bool isReplyTimeRecent(long now, const long *this_update, const long *next_update)
{
    // With nextUpdate missing (or 0) the window keeps its last value; with thisUpdate missing the
    // test below fails.
    if (next_update == nullptr || *next_update == 0 || this_update == nullptr) {
        OCSP_REV_DEBUG("isReplyTimeRecent: nextUpdate (0x%p) or thisUpdate (0x%p) is not present, assuming "
                       "information is always available",
                       static_cast<const void *>(next_update), static_cast<const void *>(this_update));
    } else {
        // For example, thisUpdate 1000 and nextUpdate 4600 give 3600. That is raised to 7200, so
        // the reply is fresh while thisUpdate lies within 7200 s of now.
        g_window = *next_update - *this_update;
        if (g_window < 1) {
            OCSP_REV_DEBUG("isReplyTimeRecent: nextUpdate is before this thisUpdate, response invalid");
            return false;
        }
        // A nextUpdate up to kSlack seconds behind now is still accepted.
        if (*next_update < now - kSlack) {
            OCSP_REV_DEBUG("isReplyTimeRecent: nextUpdate is in the past, response is out of date");
            return false;
        }
        OCSP_REV_DEBUG("isReplyTimeRecent: nextUpdate is %ld, UpdateInterval is %ld minutes", *next_update,
                       g_window / 60);
        if (g_window < kSlack)
            g_window = kSlack;
    }
    return this_update != nullptr && *this_update <= now + kSlack && now - g_window <= *this_update;
}
