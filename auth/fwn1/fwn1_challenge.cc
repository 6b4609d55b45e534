// The challenge and answer of the "fwn1" method and the per-connection
// record that keeps this side's challenge for the run.
#include <cstdlib>

#include "auth/frame/auth_msg.h"
#include "auth/fwn1/fwn1.h"
#include "auth/fwn1/internal/fwn1_internal.h"
#include "base/set/fwobj.h"
#include "base/util/secret_bytes.h"
#include "crypto/rand/fwrand.h"

// The record starts zeroed, so its challenge is null until sicFWstruct_Set; the result is null
// when allocation fails.
sicFWstruct *sicFWstruct_Init(SicSetFile *keys)
{
    auto *rec = static_cast<sicFWstruct *>(calloc(1, sizeof(sicFWstruct)));
    if (rec)
        rec->keys = keys;
    return rec;
}

void sicFWstruct_Set(sicFWstruct *rec, fwset *challenge)
{
    if (!rec)
        return;
    // Setting the same challenge again keeps it rather than freeing it; from here on the record
    // owns whatever it holds.
    if (rec->challenge && rec->challenge != challenge)
        fwobj_destroy(rec->challenge);
    rec->challenge = challenge;
}

void sicFWstruct_Free(void *p)
{
    auto *rec = static_cast<sicFWstruct *>(p);
    if (!rec)
        return;
    fwobj_destroy(rec->challenge);
    free(rec);
}

fwset *fwn1_make_challenge()
{
    unsigned char rand[FWN1_RAND_LEN];
    // Without random bytes no challenge is built, and the caller fails the run.
    if (fwrand_gen(rand, sizeof rand) < 0) {
        FWN1_DEBUG("fwn1_make_challenge: no random bytes");
        return nullptr;
    }
    fwset *challenge = fwobj_newlist();
    fwobj_putbinary(challenge, "rand", rand, sizeof rand);
    return challenge;
}

// The peer's key from the keys file: its length, or -1 without one.
static int peer_key(SicSetFile *keys, const char *peer, unsigned char key[FWN1_KEY_MAX])
{
    if (!keys || !peer)
        return -1;
    const int n = sic_get_authkey(keys, peer, key, FWN1_KEY_MAX);
    // A zero-length key counts as no key, so both answering and checking then fail.
    return n > 0 ? n : -1;
}

fwset *fwn1_answer_challenge(SicSetFile *keys, const char *peer, fwset *received, fwset *own)
{
    // The peer started a control-key exchange: it has no key for this host.
    if (auth_msg_set_is(received, FWA1_INIT_NAME)) {
        FWN1_DEBUG("%s has re-initialized his control key the same key\n", peer ? peer : "");
        FWN1_DEBUG("needs to be also put here for authentication to work !\n");
        return nullptr;
    }
    hvSecret key(FWN1_KEY_MAX);
    unsigned char theirs[FWN1_RAND_LEN];
    unsigned char ours[FWN1_RAND_LEN];
    const int key_len = peer_key(keys, peer, key.data());
    fwset *answer = nullptr;
    if (key_len < 0 || fwn1__read_challenge(received, theirs) < 0) {
        FWN1_DEBUG("fwn1_answer_challenge: no key or no challenge");
    } else if (!own || fwn1__read_challenge(own, ours) < 0) {
        FWN1_DEBUG("fwn1_answer_challenge: cannot get our challenge");
    } else if (fwn1__same(theirs, ours, sizeof ours)) {
        FWN1_DEBUG("fwn1: peer challenge is the same us ours");
    } else {
        unsigned char sign[FWA1_SIGN_LEN];
        // The answer is the low 8 bytes of MD5 over the 16 challenge bytes followed by the key. At
        // most 16 + 128 = 144 bytes are signed, well under FWA1_SIGN_MAX.
        if (fwa1_sign_buf(theirs, sizeof theirs, key.data(), key_len, nullptr, sign) == 0) {
            answer = fwobj_newlist();
            fwobj_putbinary(answer, "sign", sign, sizeof sign);
            FWN1_DEBUG("fwn1: recieved challenge=%s", fwobj_get(received, "rand"));
            FWN1_DEBUG("fwn1: answer is %s", fwobj_get(answer, "sign"));
        }
    }
    return answer;
}

bool fwn1_check_answer(SicSetFile *keys, const char *peer, fwset *own, fwset *answer)
{
    hvSecret key(FWN1_KEY_MAX);
    unsigned char ours[FWN1_RAND_LEN];
    unsigned char got[FWA1_SIGN_LEN];
    // The expected answer proves the key as well as the answer does.
    hvSecret want(FWA1_SIGN_LEN);
    const int key_len = peer_key(keys, peer, key.data());
    FWN1_DEBUG("fwn1_check_answer:  %s", answer ? fwobj_get_safe(answer, "sign") : "");
    // Each condition short-circuits, so a missing key, challenge or answer yields false. The check
    // signs our challenge the same way as in fwn1_answer_challenge and compares all 8 bytes with
    // fwn1__same.
    const bool ok = key_len > 0 && own && fwn1__read_challenge(own, ours) == 0 &&
                    fwn1__read_answer(answer, got) == 0 &&
                    fwa1_sign_buf(ours, sizeof ours, key.data(), key_len, nullptr, want.data()) == 0 &&
                    fwn1__same(got, want.data(), want.size());
    return ok;
}
