// Signatures of the "fwn1" method and the control-key exchange: signing a
// secret with a text, the init message that carries the own public DH key,
// and installing the key a peer sent.
#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "auth/fwn1/fwn1.h"
#include "auth/fwn1/internal/fwn1_internal.h"
#include "base/set/fwobj.h"
#include "base/set/sio.h"
#include "base/util/secret_bytes.h"
#include "crypto/dh/dhkey.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/md/hv_md.h"
#include "crypto/pk/fwPKobj.h"

int fwa1_sign_buf(const void *first, int first_len, const void *second, int second_len,
                  unsigned char high[FWA1_SIGN_LEN], unsigned char low[FWA1_SIGN_LEN])
{
    if (first_len < 0 || second_len < 0 || first_len > FWA1_SIGN_MAX - second_len || (first_len && !first) ||
        (second_len && !second))
        return -1;
    // The joined bytes hold the secret, and the digest the expected answer.
    hvSecret joined(FWA1_SIGN_MAX);
    if (first_len)
        memcpy(joined.data(), first, size_t(first_len));
    if (second_len)
        memcpy(joined.data() + first_len, second, size_t(second_len));
    hvSecret digest(16);
    const int n = hv_md_hashbuf(joined.data(), unsigned(first_len + second_len), digest.data(),
                                unsigned(digest.size()), FW_MD_MD5);
    if (n != int(digest.size()))
        return -1;
    if (low)
        memcpy(low, digest.data(), FWA1_SIGN_LEN);
    if (high)
        memcpy(high, digest.data() + FWA1_SIGN_LEN, FWA1_SIGN_LEN);
    return 0;
}

// The set's text form without blanks, tabs and newlines; false when the
// set cannot be written.
static bool compact_text(fwset *set, std::string *out)
{
    const char *text = sio_swrite(nullptr, 0, set);
    if (!text)
        return false;
    out->clear();
    for (const char *c = text; *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n')
            out->push_back(*c);
    return true;
}

int fwa1_sign_msg(const void *secret, int secret_len, fwset *set, unsigned char sign[FWA1_SIGN_LEN])
{
    std::string text;
    if (!set || !compact_text(set, &text) || text.size() > size_t(FWA1_SIGN_MAX))
        return -1;
    return fwa1_sign_buf(secret, secret_len, text.data(), int(text.size()), nullptr, sign);
}

bool fwn1__same(const unsigned char *a, const unsigned char *b, size_t n)
{
    return CRYPTO_memcmp(a, b, n) == 0;
}

bool fwn1__unnamed(fwset *set)
{
    const char *name = set ? fwobj_name(set) : nullptr;
    return set && (!name || !*name);
}

bool fwn1__name_begins(fwset *set, const char *expected)
{
    const char *name = set ? fwobj_name(set) : nullptr;
    return name && expected && strncmp(name, expected, strlen(expected)) == 0;
}

int fwn1__take_binary(fwset *set, const char *name, unsigned char *out, int n)
{
    // The stored length counts one more than the bytes.
    if (fwobj_getbinarylen(set, name) != n + 1)
        return -1;
    return fwobj_getbinary(set, name, out, n) == n ? 0 : -1;
}

int fwn1__read_challenge(fwset *set, unsigned char rand[FWN1_RAND_LEN])
{
    if (!fwn1__unnamed(set))
        return -1;
    return fwn1__take_binary(set, "rand", rand, FWN1_RAND_LEN);
}

int fwn1__read_answer(fwset *set, unsigned char sign[FWA1_SIGN_LEN])
{
    if (!fwn1__unnamed(set))
        return -1;
    return fwn1__take_binary(set, "sign", sign, FWA1_SIGN_LEN);
}

int fwn1__read_init(fwset *set, const char *expected, unsigned char sign[FWA1_SIGN_LEN], fwset **mykey)
{
    if (!fwn1__name_begins(set, expected) || fwn1__take_binary(set, "sign", sign, FWA1_SIGN_LEN) < 0)
        return -1;
    *mykey = fwobj_getobj(set, "mykey", 0);
    return 0;
}

// The peer's one-time password as text (its characters and a NUL) in the
// holder the keys file fills; empty when the peer has no record or no
// password (the keys file would otherwise hand out the own record's), or
// when the text is empty.
static hvSecret peer_password(SicSetFile *keys, const char *peer)
{
    hvSecret password;
    if (!peer || !sic_get_kobj(keys, peer) || sic_putkey__password_into(keys, peer, password) != 0 ||
        password.chars()[0] == '\0')
        password.clear();
    return password;
}

// The password's length as the signatures take it: its text up to the NUL.
static int password_len(const hvSecret &password)
{
    return int(strlen(password.chars()));
}

fwset *fwa1_make_init_message(SicSetFile *keys, const char *myname, const char *peer)
{
    fwset *mykey = keys ? sic_get_my_authkey(keys) : nullptr;
    if (!mykey) {
        TD_ERROR_LINE(0, "Failed to locate my control security key");
        return nullptr;
    }
    hvSecret password = peer_password(keys, peer);
    if (password.empty()) {
        TD_ERROR_LINE(0, "Failed to locate %s's control security key", peer ? peer : "");
        return nullptr;
    }
    FWN1_DEBUG("fwa1_make_init_message: myname = %s, hisname = %s", myname ? myname : "", peer);
    fwset *msg = fwobj_new(FWA1_INIT_NAME);
    fwset *copy = fwobj_copy(mykey);
    // Only the public part leaves this host.
    if (copy)
        fwobj_remove(copy, "private");
    if (copy)
        fwobj_putobj(msg, "mykey", copy);
    unsigned char sign[FWA1_SIGN_LEN];
    const int rc = copy ? fwa1_sign_msg(password.data(), password_len(password), msg, sign) : -1;
    password.clear();
    if (rc < 0) {
        FWN1_DEBUG("fwa1_make_init_message: cannot sign the message");
        fwobj_destroy(msg);
        return nullptr;
    }
    fwobj_putbinary(msg, "sign", sign, FWA1_SIGN_LEN);
    return msg;
}

Fwa1Install fwa1__receive_init(SicSetFile *keys, const char *myname, const char *peer, fwset *msg)
{
    hvSecret password = peer_password(keys, peer);
    if (password.empty())
        return Fwa1Install::installed;
    // The password itself never reaches a log.
    FWN1_DEBUG("fwa1_receive_init_message: myname = %s peername=%s passwd=%s msg=\n%s", myname ? myname : "",
               peer, "********", sio_swrite(nullptr, 0, msg));
    return fwa1__receive_newkey(keys, msg, password.data(), password_len(password), peer, FWA1_INIT_NAME);
}

int fwa1_receive_init_message(SicSetFile *keys, const char *myname, const char *peer, fwset *msg)
{
    return fwa1__receive_init(keys, myname, peer, msg) == Fwa1Install::installed ? 0 : -1;
}

// The shared value of the own DH key and the peer's, stored as the peer's
// key with the own key's hash; 0 or -1.
static int install_key(SicSetFile *keys, fwset *mykey, const char *peer)
{
    fwPKobjPtr<hvDhKey> theirs(DhKey_fromset(mykey));
    fwPKobjPtr<hvDhKey> mine(theirs ? sic_get_my_DhKey(keys) : nullptr);
    hvSecret shared(FWN1_KEY_MAX);
    const int n = mine ? DhKey_genkey(mine.get(), theirs.get(), shared.data(), int(shared.size())) : -1;
    int rc = -1;
    if (n > 0) {
        fwset *record = fwobj_newlist();
        fwobj__putbinary_secure(record, "key", shared.data(), n);
        fwobj_put(record, "hash", DhKey_gethash(mine.get()));
        rc = sic_write_kobj(keys, peer, record);
    }
    return rc;
}

Fwa1Install fwa1__receive_newkey(SicSetFile *keys, fwset *msg, const void *secret, int secret_len,
                                 const char *peer, const char *expected)
{
    const char *who = peer ? peer : "";
    if (!keys || !peer || !fwn1__name_begins(msg, expected)) {
        FWN1_DEBUG("fwa1_receive_newkey: not a %s message", expected ? expected : "");
        return Fwa1Install::unverified;
    }
    unsigned char sign[FWA1_SIGN_LEN];
    fwset *mykey = nullptr;
    bool good = fwn1__read_init(msg, expected, sign, &mykey) == 0;
    if (good) {
        // The signature covers the message without its own "sign".
        fwset *rest = fwobj_copy(msg);
        fwobj_remove(rest, "sign");
        hvSecret want(FWA1_SIGN_LEN);
        good = rest && fwa1_sign_msg(secret, secret_len, rest, want.data()) == 0 &&
               fwn1__same(sign, want.data(), want.size());
        fwobj_destroy(rest);
    }
    // The refusal reaches the application as the step's reason on the
    // connection; this line is for debugging.
    if (!good) {
        FWN1_DEBUG("Failed to install %s's control security key: bad signature", who);
        return Fwa1Install::unverified;
    }
    if (install_key(keys, mykey, peer) < 0) {
        TD_ERROR_LINE(0, "Failed to update %s's control security key", who);
        return Fwa1Install::not_stored;
    }
    return Fwa1Install::installed;
}

int fwa1_receive_newkey(SicSetFile *keys, fwset *msg, const void *secret, int secret_len, const char *peer,
                        const char *expected)
{
    return fwa1__receive_newkey(keys, msg, secret, secret_len, peer, expected) == Fwa1Install::installed ? 0
                                                                                                         : -1;
}
