// What depends on the TLS versions the layer speaks. Every context is made
// with TLS 1.2 as its highest version, and two things of the layer hold only
// up to that version:
// - the master secret: a session of TLS 1.2 or before has one, of at most
//   48 bytes, over which the "ssl" method's keyed hashes run and by which
//   two session records compare; TLS 1.3 derives its keys otherwise;
// - the peer DH capture: the message callback takes the peer's DH value
//   from the ClientKeyExchange message of a DHE key exchange, which TLS 1.3
//   has no longer.
// Raising the highest version means giving both another source first.
#pragma once

#include <openssl/ssl.h>

#include "crypto/md/hv_md.h"

// The versions a context speaks: at most TLS 1.2; at least TLS 1.1, or
// TLS 1.0 when the params ask for it (prefs 0x10) or for the form that
// always allows it.
enum : int {
    HVXSSL_MAX_VERSION = TLS1_2_VERSION,
    HVXSSL_MIN_VERSION = TLS1_1_VERSION,
    HVXSSL_MIN_VERSION_TLS1 = TLS1_VERSION,
};

// The master secret's longest length.
enum : int { HVXSSL_MASTER_SECRET_MAX = SSL_MAX_MASTER_KEY_LENGTH };

// The keyed hash over the master secret (hvxssl_computehmac): HMAC with
// this digest, and the length of its result.
inline constexpr fw_md_type HVXSSL_HMAC_MD = FW_MD_SHA1;
enum : int { HVXSSL_HMAC_LEN = 20 };

// What the peer DH capture reads: handshake records, the ClientKeyExchange
// message of a key exchange whose kind is DHE, its header (the type byte
// and a 3-byte length of the body), and in the body the DH value with a
// 2-byte length.
enum : int {
    HVXSSL_PEER_DH_RECORD = SSL3_RT_HANDSHAKE,
    HVXSSL_PEER_DH_MESSAGE = SSL3_MT_CLIENT_KEY_EXCHANGE,
    HVXSSL_PEER_DH_KX = NID_kx_dhe,
    HVXSSL_PEER_DH_HEADER_LEN = 4,
    HVXSSL_PEER_DH_BODY_LEN_BYTES = 3,
    HVXSSL_PEER_DH_VALUE_LEN_BYTES = 2,
};

static_assert(HVXSSL_MAX_VERSION <= TLS1_2_VERSION,
              "the master secret and the ClientKeyExchange of the peer DH capture end with TLS 1.2");
