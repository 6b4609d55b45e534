// What the "ssl" method's sources share: the key-exchange flags and the
// action they give, the TLS set-up of a run, the keyed hashes and what is
// written back to the files.
#pragma once

#include <openssl/evp.h>

#include "auth/ssl/ctx/hvxssl_owned.h"
#include "auth/ssldh/sic_ssldh.h"
#include "base/debug/debug_gate.h"

#define SSLDH_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define SSLDH_ERROR(...) TD_ERROR_LINE(0, __VA_ARGS__)

struct _hvxSSLparams;
struct hvxSSLsession;

// Longest peer DH value kept or accepted, in bytes.
constexpr int SSLDH_PEER_VALUE_MAX = 512;
// Longest own DH public value used, in bytes.
constexpr int SSLDH_OWN_VALUE_MAX = 256;

// The actions of a pair of flags.
enum : int { SSLDH_REFUSE = -1, SSLDH_SAME_KEYS = 0, SSLDH_FIRST_CONTACT = 1, SSLDH_RESYNC = 2 };

// The side's key-exchange flag for the peer: 1 with a record and no
// learnt DH value, 0 with one, -1 without a record.
int ssldh__flag(sicSSLdh *defs, const char *peer);
// The action of the own flag m and the peer's flag p; the refusals that
// have one write their line naming the peer.
int ssldh__action(int m, int p, const char *peer);

// The own long-term pair from the keys file (a new reference), null when
// there is none. The pair is converted once for as long as the own key
// set holds the same numbers.
EVP_PKEY *ssldh__own_pair(sicSSLdh *defs);
// Params of a run with the own pair, null when they cannot be made: those
// made ahead when they hold the own pair as it is now, else new ones.
hvxSSL_Owned<_hvxSSLparams> ssldh__params(sicSSLdh *defs);
// The set-up of new definitions: reads both files when they parse, and
// when the keys file holds an own key already, converts it and makes the
// first run's params. Nothing is written or told, and nothing that fails
// here fails the set-up: the run that needs it tries again and says why.
void ssldh__prepare(sicSSLdh *defs);
// The peer's stored session, null without one.
hvxSSL_Owned<hvxSSLsession> ssldh__stored_session(sicSSLdh *defs, const char *peer);
// Stores the connection's session as the peer's; failures are silent.
void ssldh__store_session(sicSSLdh *defs, const char *peer, _hvxSSL *tls);

// The own keyed hash (20 bytes) into out; 0 or -1.
int ssldh__own_hash(sicSSLdh *defs, const char *peer, const _hvxSSL *tls, unsigned char *out);
// What became of the peer's keyed hash: it held, and the peer's DH value
// was learnt and the session stored; it is not the hash the own password
// gives, so the two ends hold different passwords; or it could not be
// checked or its value not learnt (no password, no DH value of the peer on
// the own key's group, a write that failed). The record is unchanged but
// when learnt.
enum class SslDhHashCheck { learnt, different, refused };
SslDhHashCheck ssldh__test_peer(sicSSLdh *defs, const char *peer, _hvxSSL *tls, const unsigned char *hash,
                                int len);
// The own DH public value, big-endian, into out (256 bytes); its length,
// or -1.
int ssldh__own_value(sicSSLdh *defs, unsigned char *out);
// Learns a resynchronised value: it must be the peer's DH value of this
// handshake. 0 or -1 (nothing stored).
int ssldh__store_resync(sicSSLdh *defs, const char *peer, _hvxSSL *tls, const unsigned char *value, int len);
