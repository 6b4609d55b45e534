// A TLS session with what the TLS library does not keep for this system:
// the peer's chain as the library's certificates and a digest that ties the
// session to the own certificate it was made with. Records are stored
// between runs as a self-describing byte buffer (the session buffer) or as
// an attribute set that holds it.
//
// Session buffer, integers 32-bit little-endian: version word 0x00010101,
// total length, cipher id, 20-byte own-certificate digest, length c and
// the TLS session's DER encoding, then, when the record has a peer chain,
// length d and the chain as one DER SEQUENCE OF Certificate.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>

#include "auth/ssl/ctx/hvxssl_owned.h"
#include "cert/x509/fwCerts.h"
#include "crypto/pk/fwPKobj.h"
#include "trust/holder/fwRootCA.h"

class fwCertifiedKey;
class fwKeyHolder;
struct _hvxSSLparams;
struct fwset;

enum : int { HVXSSL_SESSION_MD_LEN = 20, HVXSSL_SESSION_HEADER = 36 };

using hvxSSLsession_opaque_free = void (*)(void *);

struct hvxSSLsession {
    hvxSSL_Owned<SSL_SESSION> ssl_session; // one reference of the TLS library
    fwCertsPtr peer_chain;                 // the peer's own certificate first
    fwPKobjPtr<fwRootCA> root_ca;          // the CA that anchors the peer chain
    uint32_t cipher_id = 0;
    int references = 0;
    int is_new = 1; // 1 until the record took the session of a completed handshake
    unsigned char md[HVXSSL_SESSION_MD_LEN] = {};
    void *opaque = nullptr;
    hvxSSLsession_opaque_free opaque_free = nullptr;
};

// A record with every field empty, new flag 1 and no reference: the first
// holder adds its own.
hvxSSLsession *hvxSSLsession_New();
hvxSSLsession *hvxSSLsession_Save(hvxSSLsession *record);
// Drops a reference; the last one frees the record. A record without a
// reference is only logged.
void hvxSSLsession_Free(hvxSSLsession *record);

SSL_SESSION *hvxSSLsession_GetSSLSession(const hvxSSLsession *record);
fwRootCA *hvxSSLsession_GetRootCA(const hvxSSLsession *record);
fwCerts *hvxSSL_GetPeerCertChain(const hvxSSLsession *record);
void hvxSSLsession_SetOpaque(hvxSSLsession *record, void *value, hvxSSLsession_opaque_free free_fn);
void *hvxSSLsession_GetOpaque(const hvxSSLsession *record);
// Copies the session id into out (size at least 32); 0 or -1.
int hvxSSLsession_GetId(const hvxSSLsession *record, unsigned char *out, int size);
// The row of the record's cipher; -1 without one.
int hvxSSLsession_GetEncStreangth(const hvxSSLsession *record);

// The own-certificate digest ties a session to the own certificate it was
// made with: HMAC-SHA1 over the DER of the key's own certificate (the first
// of its chain in issuing order), keyed with one byte. Buffers written
// under one key byte match only under the same byte, so a site that
// changes it drops the sessions stored before.
unsigned char hvxSSLsession_GetDefaultMDKey();
unsigned char hvxSSLsession_GetMDKey();
void hvxSSLsession_SetMDKey(unsigned char key);
// Computes the digest of the key's own certificate into the record; 0, or
// -1 for a null argument, a key without certificate or a failed HMAC.
int hvxSSLsession_SetMD(hvxSSLsession *record, fwCertifiedKey *key);
// 0 when some certified key of the key holder has the record's digest, -1
// otherwise.
int hvxSSLsession_md_match(const hvxSSLsession *record, fwKeyHolder *key_holder);
// Anchors the record's peer chain at a root CA the key holder has now, as
// reading a stored record does, and keeps that root in the record (in place
// of the one it had); false when the chain anchors at none.
bool hvxSSLsession_anchor_chain(hvxSSLsession *record, fwKeyHolder *key_holder);

// 1 when both sessions have equal master secrets, 0 when not, -1 when a
// record or its TLS session is missing.
int hvxSSL_comp_session(const hvxSSLsession *a, const hvxSSLsession *b);
// Hands the record's TLS session to the session cache of the params'
// context: -1 without params, context or record, 0 without TLS session,
// else the TLS library's result (1 added).
int hvxSSL_loadsession(_hvxSSLparams *params, const hvxSSLsession *record);
// 1 when the TLS session's peer certificate and the first certificate of
// the record's chain have equal DER, or neither exists; else 0.
int hvxSSL_eq_session(const hvxSSLsession *record, const SSL_SESSION *session);
// Takes the TLS session of a completed client handshake: a new record
// takes it; another must show the same peer. 0 or -1.
int hvxSSLsession_Verify(hvxSSLsession *record, SSL_SESSION *session);

// The session buffer of the record into out; its length, or -1. A null out
// only measures.
int hvxSSLsession_ToBuf(const hvxSSLsession *record, unsigned char *out);
// A record (one reference) from a session buffer, or null when any check
// fails. A buffer with a peer chain needs the key holder that holds the
// own certificate and the chain's root CA.
hvxSSLsession *hvxSSLsession_FromBuf(const unsigned char *buffer, int length, fwKeyHolder *key_holder);
// The attribute-set form: an unnamed set whose "value" holds the buffer. A
// non-zero time-out (seconds) is first set on the TLS session.
fwset *hvxSSLsession_2set(hvxSSLsession *record, long timeout);
hvxSSLsession *hvxSSLseesion_from_set(fwset *set, fwKeyHolder *key_holder);
// A session made from shared key material for the 3DES suite, which no
// session of this TLS library can carry: always null, logged.
hvxSSLsession *hvxSSLsession_NewB(int material_len, const unsigned char *material, int id_len,
                                  const unsigned char *id);
