// The definitions of the "ssl" methods, the key-exchange flags and their
// action, the keyed hashes, and what a run learns and stores.
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <new>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/hvxssl_conn_hmac.h"
#include "auth/ssl/ctx/hvxssl_tls_version.h"
#include "auth/ssl/dh/hvxssl_peer_dh.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/ssldh/internal/ssldh_internal.h"
#include "base/set/fwobj.h"
#include "base/util/secret_bytes.h"
#include "crypto/dh/dhkey.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/pk/fwBN.h"
#include "crypto/pk/fwPKobj.h"
#include "crypto/util/ossl_owner.h"

namespace {

// The own record of a new keys file: a DH key on "skip1024" as the
// unnamed member and its short hash.
fwset *make_mine(void *)
{
    // Either failure, making the key or turning it into a set, gives null and so no own record.
    fwPKobjPtr<hvDhKey> key(DhKey_create("skip1024", 0));
    fwset *set = key ? DhKey_toset(key.get()) : nullptr;
    if (!set)
        return nullptr;
    // The record holds the key set under the empty name, with the key's short hash beside it.
    fwset *mine = fwobj_newlist();
    fwobj_putobj(mine, "", set);
    fwobj_put(mine, "hash", DhKey_gethash(key.get()));
    return mine;
}

// The peer's DH value of the handshake into out (512 bytes); its length,
// or -1 without one or when it is longer.
int peer_value(const _hvxSSL *tls, unsigned char *out)
{
    // The first call, without a buffer, only reports the length. The second must copy exactly that
    // many bytes, so a value over 512 bytes or a short copy gives -1.
    int len = hvxSSL_GetPeerDH(tls, nullptr);
    if (len < 1 || len > SSLDH_PEER_VALUE_MAX)
        return -1;
    return hvxSSL_GetPeerDH(tls, out) == len ? len : -1;
}

// Whether the peer's DH value of the handshake is on the own key's group:
// a peer that did not use a key of that group is not the peer the stored
// value stands for.
bool peer_on_own_group(sicSSLdh *defs, const _hvxSSL *tls)
{
    // Only the DH parameters are compared, not the keys. Without an own pair, or without a
    // connection, the answer is false.
    OsslPtr<EVP_PKEY> own(ssldh__own_pair(defs));
    return own && tls && DH_eq_param(own.get(), SSL_get_peer_dh(tls->ssl.get())) == 1;
}

bool equal_bytes(const unsigned char *a, int a_len, const unsigned char *b, int b_len)
{
    // CRYPTO_memcmp takes the same time wherever the bytes differ. A zero or negative length never
    // matches, so a -1 from peer_value never equals anything.
    return a_len == b_len && a_len > 0 && CRYPTO_memcmp(a, b, size_t(a_len)) == 0;
}

// Writes the peer's record anew with the learnt value and the own key's
// short hash, keeping the rest (the password). 0 or -1.
int learn_value(sicSSLdh *defs, const char *peer, const unsigned char *value, int len)
{
    // Needs both the peer's record and the own key; either missing gives -1 and nothing is
    // written.
    fwset *old = sic_get_kobj(defs->keys, peer);
    fwPKobjPtr<hvDhKey> own(sic_get_my_DhKey(defs->keys));
    if (!old || !own)
        return -1;
    // The copy keeps every other member, the password among them; only "dhpubkey" and "hash" are
    // replaced.
    fwset *record = fwobj_copy(old);
    if (!record)
        return -1;
    // The old value is removed first, so the record holds one "dhpubkey".
    fwobj_remove(record, "dhpubkey");
    fwobj_putbinary(record, "dhpubkey", value, len);
    fwobj_put(record, "hash", DhKey_gethash(own.get()));
    own.reset();
    return sic_write_kobj(defs->keys, peer, record);
}

} // namespace

sicSSLdh *sicSSLdh_Init(const char *keys_path, const char *sessions_path, sicSetFile_changed_fn changed,
                        long timeout, void *user)
{
    // A null keys path gives null, but a null sessions path only means sessions are not kept.
    if (!keys_path)
        return nullptr;
    // Value-initialised, so both file pointers start null before either file is opened.
    auto *defs = new (std::nothrow) sicSSLdh{};
    if (!defs)
        return nullptr;
    defs->keys = sicSetFile_Init(keys_path);
    defs->sessions = sessions_path ? sicSetFile_Init(sessions_path) : nullptr;
    // A sessions path that was given but cannot be opened fails the whole set-up.
    if (!defs->keys || (sessions_path && !defs->sessions)) {
        sicSSLdh_Free(defs);
        return nullptr;
    }
    // The hooks go on the keys file before ssldh__prepare reads it.
    defs->keys->changed = changed;
    defs->keys->make_mine = make_mine;
    defs->keys->user = user;
    // Only 0 is replaced by the default; any other value, negative too, is kept.
    defs->timeout = timeout ? timeout : SIC_SSLDH_DEFAULT_TIMEOUT;
    ssldh__prepare(defs);
    return defs;
}

void sicSSLdh_Free(sicSSLdh *defs)
{
    if (!defs)
        return;
    sicSetFile_Free(defs->keys);
    sicSetFile_Free(defs->sessions);
    delete defs;
}

void SICSSLdh_reload(sicSSLdh *defs)
{
    if (!defs)
        return;
    sicSetFile_Reload(defs->keys);
    sicSetFile_Reload(defs->sessions);
}

int sicSSLdh_putkey(sicSSLdh *defs, const char *peer, const char *password, std::string *why)
{
    if (!defs || !peer || !password)
        return -1;
    // The callee takes the password before the peer.
    return sic_fwa1_set_password(defs->keys, password, peer, why);
}

void *sicSSLdh_get_my_opaque(sicSSLdh *defs)
{
    return defs && defs->keys ? defs->keys->user : nullptr;
}

int ssldh__flag(sicSSLdh *defs, const char *peer)
{
    // A null definitions or peer counts as no record, giving -1.
    fwset *record = defs && peer ? sic_get_kobj(defs->keys, peer) : nullptr;
    if (!record)
        return -1;
    // Any stored DH value of positive length gives 0.
    return fwobj_getbinarylen(record, "dhpubkey") > 0 ? 0 : 1;
}

int ssldh__action(int m, int p, const char *peer)
{
    // Traced: (1,1) is a first contact; 1 with any other peer flag refuses with a line. (0,1)
    // refuses with a line, (0,2) resynchronises, and 0 with any other peer flag, -1 included,
    // keeps the same keys. An own flag of -1 refuses without a line.
    if (m == 1) {
        if (p == 1)
            return SSLDH_FIRST_CONTACT;
        SSLDH_ERROR("I want to exchange keys but %s don't have a password", peer);
        return SSLDH_REFUSE;
    }
    if (m == 0) {
        if (p == 1) {
            SSLDH_ERROR("Peer %s want to exchange keys but I don't have a password", peer);
            return SSLDH_REFUSE;
        }
        return p == 2 ? SSLDH_RESYNC : SSLDH_SAME_KEYS;
    }
    return SSLDH_REFUSE;
}

hvxSSL_Owned<hvxSSLsession> ssldh__stored_session(sicSSLdh *defs, const char *peer)
{
    // Without a sessions file, or without a "sess" member, there is no stored session.
    fwset *record = defs && defs->sessions ? sic_get_kobj(defs->sessions, peer) : nullptr;
    fwset *sess = record ? fwobj_getobj(record, "sess", 0) : nullptr;
    return hvxSSL_Owned<hvxSSLsession>(sess ? hvxSSLseesion_from_set(sess, nullptr) : nullptr);
}

void ssldh__store_session(sicSSLdh *defs, const char *peer, _hvxSSL *tls)
{
    hvxSSLsession *session = hvxSSL_GetSession(tls);
    if (!defs->sessions || !session)
        return;
    fwset *sess = hvxSSLsession_2set(session, defs->timeout);
    if (!sess) {
        SSLDH_DEBUG("ssldh: the session with %s cannot be stored", peer);
        return;
    }
    // The new record holds only "sess" and replaces the peer's whole previous record.
    fwset *record = fwobj_newlist();
    fwobj_putobj(record, "sess", sess);
    if (sic_write_kobj(defs->sessions, peer, record) != 0)
        SSLDH_DEBUG("ssldh: the session with %s cannot be stored", peer);
}

int ssldh__own_value(sicSSLdh *defs, unsigned char *out)
{
    fwset *mine = sic_get_my_authkey(defs->keys);
    OsslPtr<BIGNUM> pub(mine ? fwSetValue2BN(mine, "public") : nullptr);
    // BN_bn2bin writes big-endian without leading zeros and returns that count. A public value
    // whose top byte is zero gives 255, not 256.
    int len = pub ? BN_num_bytes(pub.get()) : 0;
    return len >= 1 && len <= SSLDH_OWN_VALUE_MAX ? BN_bn2bin(pub.get(), out) : -1;
}

int ssldh__own_hash(sicSSLdh *defs, const char *peer, const _hvxSSL *tls, unsigned char *out)
{
    SSLDH_DEBUG("fwauthssl_mykeyhmac");
    hvSecret password;
    // Both the password and the peer's record must be there.
    if (sic_putkey__password_into(defs->keys, peer, password) != 0 || !sic_get_kobj(defs->keys, peer)) {
        SSLDH_ERROR("Failed to locate %s's control security key", peer);
        return -1;
    }
    unsigned char value[SSLDH_OWN_VALUE_MAX];
    int len = ssldh__own_value(defs, value);
    if (len < 1)
        return -1;
    // The 20-byte HMAC is keyed with the password over the TLS connection and the own DH value.
    return hvxssl_computehmac(password.chars(), tls, value, len, out, HVXSSL_HMAC_LEN);
}

SslDhHashCheck ssldh__test_peer(sicSSLdh *defs, const char *peer, _hvxSSL *tls, const unsigned char *hash,
                                int len)
{
    SSLDH_DEBUG("fwauthssl_testpeerhmac");
    hvSecret password;
    if (sic_putkey__password_into(defs->keys, peer, password) != 0 || !sic_get_kobj(defs->keys, peer)) {
        SSLDH_ERROR("Failed to locate %s's control security key", peer);
        return SslDhHashCheck::refused;
    }
    hvSecret expected(HVXSSL_HMAC_LEN);
    unsigned char value[SSLDH_PEER_VALUE_MAX];
    int value_len = peer_value(tls, value);
    // The peer's value, the group and the expected hash are all checked before the sent hash is
    // looked at. Any failure among them is a refusal.
    if (value_len <= 0 || !peer_on_own_group(defs, tls) ||
        hvxssl_testpeerhmac(password.chars(), tls, expected.data(), int(expected.size())) != 0)
        return SslDhHashCheck::refused;
    const bool same = equal_bytes(hash, len, expected.data(), HVXSSL_HMAC_LEN);
    expected.clear();
    // A hash of another length is no hash of this method at all.
    if (!same)
        return len == HVXSSL_HMAC_LEN ? SslDhHashCheck::different : SslDhHashCheck::refused;
    // Only a hash that holds writes the learnt value. The session is stored only after that write
    // succeeds.
    if (learn_value(defs, peer, value, value_len) != 0)
        return SslDhHashCheck::refused;
    ssldh__store_session(defs, peer, tls);
    TD_ADMIN_LINE(0, "FW: Received new control security key from %s", peer);
    return SslDhHashCheck::learnt;
}

int ssldh__store_resync(sicSSLdh *defs, const char *peer, _hvxSSL *tls, const unsigned char *value, int len)
{
    unsigned char session_value[SSLDH_PEER_VALUE_MAX];
    int session_len = peer_value(tls, session_value);
    // The sent value must equal, byte for byte, the peer's DH value of this handshake. If the
    // handshake has no peer value, nothing matches.
    if (len > SSLDH_PEER_VALUE_MAX || !equal_bytes(value, len, session_value, session_len)) {
        SSLDH_DEBUG("ssldh: the value %s sent is not its DH value of this connection", peer);
        return -1;
    }
    return learn_value(defs, peer, value, len);
}

int fwauthssl_known_connection(sicSSLdh *defs, const char *peer, _hvxSSL *tls)
{
    if (!defs || !peer || !tls)
        return -1;
    // A resumed session that is the stored one is enough. A different one, or no stored one, falls
    // through to the DH value test, and only an error from the comparison gives -1.
    if (hvxSSL_session_hit(tls)) {
        int same = hvxSSL_comp_session(hvxSSL_GetSession(tls), ssldh__stored_session(defs, peer).get());
        if (same < 0)
            return -1;
        if (same == 1) {
            SSLDH_DEBUG("fwauthssl_known_connection: reused session");
            return 1;
        }
    }
    fwset *record = sic_get_kobj(defs->keys, peer);
    // The length the text can hold is one above the bytes it holds.
    int known_len = record ? fwobj_getbinarylen(record, "dhpubkey") - 1 : -1;
    // A missing stored value ends here with 0 (unknown), not -1.
    if (known_len < 1 || known_len > SSLDH_PEER_VALUE_MAX)
        return 0;
    unsigned char known[SSLDH_PEER_VALUE_MAX];
    unsigned char value[SSLDH_PEER_VALUE_MAX];
    // known_len now holds the bytes actually read.
    known_len = fwobj_getbinary(record, "dhpubkey", known, sizeof known);
    int value_len = peer_value(tls, value);
    // Both the group and the exact bytes must match.
    if (!peer_on_own_group(defs, tls) || !equal_bytes(known, known_len, value, value_len))
        return 0;
    // Storing the session lets the next contact be recognised by resumption.
    ssldh__store_session(defs, peer, tls);
    return 1;
}
