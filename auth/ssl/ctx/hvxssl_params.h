// The shared set-up of one kind of TLS use: a reference-counted object that
// owns one TLS context made with the layer's explicit policy, the cipher
// list chosen from the strength tables, and the authentication flags that
// decide how a peer is verified.
#pragma once

#include <openssl/ssl.h>

#include "auth/ssl/ctx/hvxssl_owned.h"
#include "crypto/pk/fwPKobj.h"
#include "crypto/util/ossl_owner.h"
#include "trust/holder/fwCertifiedKey.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwRootCA.h"

struct _hvxSSL;
class ValidateParams;
struct hvxssl__OwnForms;

// Called by the server-side session lookup with (connection, session id,
// id length, out session, key holder).
using hvxSSL_session_cb = int (*)(_hvxSSL *conn, const unsigned char *id, int id_len, void *out_session,
                                  void *key_holder);
// Called with (0, connection) when a server connection completed its
// session.
using hvxSSL_com_session_cb = int (*)(int, _hvxSSL *conn);
using hvxSSL_opaque_free = void (*)(void *);

// Preference bits given at creation.
enum : int {
    HVXSSL_PREF_TABLE_C = 0x01,
    HVXSSL_PREF_SSL3 = 0x08, // SSL 3.0 is not built: the bit does nothing
    HVXSSL_PREF_TLS1 = 0x10,
    HVXSSL_PREF_COMPRESSION = 0x20, // no compression exists: the bit does nothing
    HVXSSL_PREF_TABLE_B = 0x40,
    HVXSSL_PREF_NO_CACHE = 0x80,
};

// Authentication flags.
enum : int {
    HVXSSL_AUTH_VERIFY = 0x01,
    HVXSSL_AUTH_REQUIRE_CERT = 0x02,
    HVXSSL_AUTH_NO_VERIFY = 0x04,
    HVXSSL_AUTH_CRL = 0x08,
    HVXSSL_AUTH_CRL_LENIENT = 0x10,
};

// Cipher flags: which columns of the tables a cipher list takes.
enum : int { HVXSSL_CIPHERS_ADH = 0x1, HVXSSL_CIPHERS_CERT = 0x2 };

struct _hvxSSLparams {
    int prefs = 0;
    hvxSSL_Owned<SSL_CTX> ctx; // its application-data slot 0 points here
    int auth_flags = HVXSSL_AUTH_VERIFY;
    char *cipher_list = nullptr; // owned; the list last set on the context
    int references = 1;
    fwPKobjPtr<fwKeyHolder> key_holder;
    OsslPtr<EVP_PKEY> dh; // the static DH key pair
    int cipher_flags = 0;
    fwPKobjPtr<fwCertifiedKey> server_cert;
    fwPKobjPtr<fwRootCA> trusted_ca; // the CA a peer chain must end in
    hvxSSL_session_cb session_cb = nullptr;
    hvxSSL_com_session_cb com_session_cb = nullptr;
    void *opaque = nullptr;
    hvxSSL_opaque_free opaque_free = nullptr;
    ValidateParams *val_params = nullptr;  // owned; steers the peer chain check
    hvxssl__OwnForms *own_forms = nullptr; // owned; the own keys in the TLS library's form
};

// A new object with its context, auth flags 1 and one reference; null when
// the object or its context cannot be made.
_hvxSSLparams *hvxSSLparams_New(int prefs);
// The same with a context that always allows TLS 1.0 (prefs 0x10 has no
// effect).
_hvxSSLparams *hvxSSLparams_New_no_sslv3(int prefs);
_hvxSSLparams *hvxSSLparams_Save(_hvxSSLparams *params);
// Drops a reference and frees everything at 0; the remaining count. A
// count below 0 is logged and nothing is freed.
int hvxSSLparams_Free(_hvxSSLparams *params);

// A TLS context made with the layer's policy, its slot 0 pointing to
// params; null on failure.
SSL_CTX *hvxSSLctx_New(_hvxSSLparams *params, int prefs);
SSL_CTX *hvxSSLctx_New_no_sslv3(_hvxSSLparams *params, int prefs);
SSL_CTX *hvxSSLctx_Save(SSL_CTX *ctx);
void hvxSSLctx_Free(SSL_CTX *ctx);

// Accessors; each tolerates null params.
int hvxSSLparams_GetAuthFlags(const _hvxSSLparams *params);
void hvxSSLparams_SetAuthFlags(_hvxSSLparams *params, int flags);
// The verify mode of a new connection: flags 0 → 1; 0x04 → 0; 0x02 → 3;
// else flags & 0x01.
int hvxSSLparams_GetSSLAuthMode(const _hvxSSLparams *params);
// The params' own validation parameters, which every peer chain check of
// the context uses; null for null params.
ValidateParams *hvxSSLparams_GetValParams(const _hvxSSLparams *params);
// Copies every value of values into the params' own validation parameters;
// nothing when either is null.
void hvxSSLparams_SetValParams(_hvxSSLparams *params, const ValidateParams *values);
void hvxSSLparams_SetSessionCB(_hvxSSLparams *params, hvxSSL_session_cb cb);
void hvxSSLparams_SetComSessionCB(_hvxSSLparams *params, hvxSSL_com_session_cb cb);
void hvxSSLparams_SetOpaque(_hvxSSLparams *params, void *value, hvxSSL_opaque_free free_fn);
void *hvxSSLparams_GetOpaque(const _hvxSSLparams *params);
void *hvxSSLparams_GetAppData(const _hvxSSLparams *params, int slot);
// 0, or -1 without params or context, or when the slot cannot be set.
int hvxSSLparams_SetAppData(_hvxSSLparams *params, int slot, void *value);
void hvxSSparams_SetSessTimeout(_hvxSSLparams *params, long seconds);
EVP_PKEY *hvxSSLparams_GetDh(const _hvxSSLparams *params);
// Takes over dh; the previous one is freed.
void hvxSSLparams_SetDh(_hvxSSLparams *params, EVP_PKEY *dh);
const char *hvxSSLparams_GetCipherSuite(const _hvxSSLparams *params);

// Builds the cipher list of rows high down to low from the table that
// FIPS mode and prefs choose, the columns that flags name, and sets it on
// the context. 0, -10 without context, -19 for a negative row, -30 for an
// empty or refused list (the previous list stays, text and context), -2
// when memory runs out.
int hvxSSLparams_SetCipherSuite_enum(_hvxSSLparams *params, int low, int high, int flags);
// The same with row names (hvxSSL_char2CryptType).
int hvxSSLparams_SetCipherSuite(_hvxSSLparams *params, const char *low, const char *high, int flags);
