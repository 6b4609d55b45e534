// The definitions of the sslca methods: one record per scheme, holding the
// TLS parameters the handlers run a connection with, and the calls that
// make, share and release it.
#pragma once

#include <cstddef>
#include <memory>

#include "auth/ssl/ctx/hvxssl_params.h"

class fwKeyHolder;

// Longest must-use CRL path, without the terminating NUL.
constexpr size_t SSLCA_CRL_PATH_MAX = 1023;

// Highest scheme a record can be made for.
constexpr int SSLCA_SCHEME_MAX = 12;

// Session time-out, in seconds, used when the creator gives 0.
constexpr long SSLCA_DEFAULT_SESSION_TIMEOUT = 18000;

// 1 for the schemes of a client that may run without certificate (the
// client_without_cert column of the scheme table), else 0.
int sslca_client_asym(int scheme);

// The SHA-1 fingerprint of the one CA certificate an asymmetric client
// without CA of its own takes from the server in clear. Unset, such a
// client refuses every certificate offered that way.
struct SslcaCaPin {
    bool set = false;
    unsigned char sha1[20] = {};
};

// The definitions record of one scheme.
struct SSLcaDef {
    // Whether the connection of the run that started last had mode bit 0x2
    // already; the handlers keep the value of their own connection too.
    int saved_mode = 0;
    // One reference on the params for each reference on the record: the
    // owner holds the first, sic_sslca_defs_save takes the others.
    hvxSSL_Owned<_hvxSSLparams> params;
    char *dir = nullptr;   // owned; the library's directory, null when none
    int session_cache = 0; // non-zero: the handlers read and write the session cache
    char must_use_crl_path[SSLCA_CRL_PATH_MAX + 1] = {}; // empty when unset
    int scheme = 0;
    unsigned own_crl_date = 0; // update time of the newest own CRL of the last exchange
    // The pin of the identity that made the record: each identity's clients
    // judge the server's CA by their own, and it goes with the record.
    SslcaCaPin server_ca_pin;
    int references = 1;
};

// A record for the scheme over the key holder, with the session time-out in
// seconds (0: SSLCA_DEFAULT_SESSION_TIMEOUT) and the session-cache flag;
// null, logged, without key holder, for a scheme outside 0..12 or when the
// TLS parameters cannot be made.
SSLcaDef *sslcaInit_Ex(int scheme, fwKeyHolder *holder, const char *dir, long timeout, int session_cache);
// sslcaInit_Ex with the session cache on.
SSLcaDef *sslcaInit(int scheme, fwKeyHolder *holder, const char *dir, long timeout);

// A record over the SIC certificate file (PKCS#12 bytes), opened with the
// password derived from the SIC name followed by the suffix. Without bytes
// an asymmetric client scheme runs over an empty key holder.
SSLcaDef *sslcaInitCP_Ex(const char *suffix, const char *sic_name, int scheme, const unsigned char *p12,
                         int p12_len, const char *dir, long timeout, int session_cache);
SSLcaDef *sslcaInitCP(const char *suffix, const char *sic_name, int scheme, const unsigned char *p12,
                      int p12_len, const char *dir, long timeout);
// sslcaInitCP with an empty suffix.
SSLcaDef *sslcaInitC(const char *sic_name, int scheme, const unsigned char *p12, int p12_len, const char *dir,
                     long timeout);
// The same with the file's password given, and the session cache off.
SSLcaDef *sslcaInitCPwd(const char *password, int scheme, const unsigned char *p12, int p12_len,
                        const char *dir, long timeout);

// A new record taking a reference on the params and a copy of the directory
// text (null stays null); null when it cannot be made.
SSLcaDef *sslca_defs_Init_Ex(int scheme, _hvxSSLparams *params, const char *dir, int session_cache);
SSLcaDef *sslca_defs_Init(int scheme, _hvxSSLparams *params, const char *dir);

// One more reference on the record and on its params; the record, or null.
SSLcaDef *sic_sslca_defs_save(SSLcaDef *defs);
// One reference less on the record and on its params; the last frees the
// record and its directory text.
void sic_sslca_Free(SSLcaDef *defs);
// An owner of one reference on a definitions record.
struct SSLcaDefRelease {
    void operator()(SSLcaDef *defs) const { sic_sslca_Free(defs); }
};
using SSLcaDefPtr = std::unique_ptr<SSLcaDef, SSLcaDefRelease>;
// The save-opaque callback of the method table: a reference on the record
// for a method of the family, nothing for other names or missing arguments.
void check_if_sslca_auth_and_save_opaque(const char *auth_name, void *defs);

// The params' key holder; null without record or params.
fwKeyHolder *SSLcaDef_GetKeyHolder(const SSLcaDef *defs);

// Pins the server CA the record's asymmetric client takes in clear to the
// fingerprint; null unpins it.
void sslca_defs_pin_server_ca(SSLcaDef *defs, const unsigned char sha1[20]);

// Sets the must-use CRL path (cut to SSLCA_CRL_PATH_MAX characters); a null
// or empty path clears it.
void set_must_use_crl_path(SSLcaDef *defs, const char *path);
