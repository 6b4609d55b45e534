// Making the definitions of an sslca scheme: its TLS parameters over a key
// holder, from the holder itself or from the SIC certificate file.
#include <openssl/crypto.h>

#include <iterator>

#include "auth/ssl/keys/hvxssl_keys.h"
#include "auth/sslca/internal/sslca_internal.h"
#include "auth/sslca/internal/sslca_session_memo.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_session.h"
#include "base/debug/debug_gate.h"
#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "sic/ica/sic_ica.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/p12/fwPKCS12File.h"
#include "trust/validate/ValidateParams.h"

#define SSLCA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// TLS preferences, auth flags and cipher row of each scheme, by its number,
// and whether it serves a client without a certificate of its own (the
// client schemes of the asymmetric methods).
struct SchemeRow {
    int prefs;
    int auth_flags; // without the leniency a client without certificate adds
    int cipher_row;
    bool client_without_cert = false;
};

constexpr int kRowAuth = 0;
constexpr int kRowStrong = 4;

// A preference bit half the schemes carry that no code reads; it stays so
// that the preferences, which the TLS layer's debug line shows, keep their
// value.
constexpr int kPrefUnread = 0x02;

constexpr int kTls1 = HVXSSL_PREF_TLS1;
constexpr int kTableC = HVXSSL_PREF_TABLE_C;
constexpr int kComp = HVXSSL_PREF_COMPRESSION;
// The peer must show a certificate, checked against the CRLs; the peer is
// not checked (the schemes of a server that takes any client).
constexpr int kAuthBoth = HVXSSL_AUTH_REQUIRE_CERT | HVXSSL_AUTH_CRL;
constexpr int kAuthNone = HVXSSL_AUTH_NO_VERIFY;
constexpr bool kWithoutCert = true;

constexpr SchemeRow kSchemes[SSLCA_SCHEME_MAX + 1] = {
    {kTls1 | kTableC, kAuthBoth, kRowAuth},                             // 0
    {kTls1 | kPrefUnread, kAuthBoth, kRowStrong},                       // 1
    {kTls1 | kComp | kPrefUnread, kAuthBoth, kRowStrong},               // 2
    {kTls1 | kTableC, kAuthBoth, kRowStrong},                           // 3
    {kTls1 | kComp | kTableC, kAuthBoth, kRowStrong},                   // 4
    {kTls1 | kPrefUnread, kAuthNone, kRowStrong},                       // 5
    {kTls1 | kComp | kPrefUnread, kAuthNone, kRowStrong},               // 6
    {kTls1 | kPrefUnread, kAuthBoth, kRowStrong, kWithoutCert},         // 7
    {kTls1 | kComp | kPrefUnread, kAuthBoth, kRowStrong, kWithoutCert}, // 8
    {kTls1 | kTableC, kAuthNone, kRowStrong},                           // 9
    {kTls1 | kComp | kTableC, kAuthNone, kRowStrong},                   // 10
    {kTls1 | kTableC, kAuthBoth, kRowStrong, kWithoutCert},             // 11
    {kTls1 | kComp | kTableC, kAuthBoth, kRowStrong, kWithoutCert},     // 12
};
static_assert(std::size(kSchemes) == SSLCA_SCHEME_MAX + 1);

// The schemes of a client without certificate are lenient about the CRLs.
constexpr int auth_flags_of(const SchemeRow &row)
{
    return row.auth_flags | (row.client_without_cert ? HVXSSL_AUTH_CRL_LENIENT : 0);
}

} // namespace

int sslca_client_asym(int scheme)
{
    return scheme >= 0 && scheme <= SSLCA_SCHEME_MAX && kSchemes[scheme].client_without_cert ? 1 : 0;
}

int sslca_scheme_prefs(int scheme)
{
    return scheme >= 0 && scheme <= SSLCA_SCHEME_MAX ? kSchemes[scheme].prefs : -1;
}

int sslca_scheme_auth_flags(int scheme)
{
    return scheme >= 0 && scheme <= SSLCA_SCHEME_MAX ? auth_flags_of(kSchemes[scheme]) : -1;
}

SSLcaDef *sslcaInit_Ex(int scheme, fwKeyHolder *holder, const char *dir, long timeout, int session_cache)
{
    static const char who[] = "sslcaInit_Ex";
    // Certificates dated up to a day ahead are taken (clocks of gateways
    // drift); a CRL's own dates are not checked here, its exchange keeps
    // the newest one.
    ValidateParams values;
    values.Set_cert_start_grace(86400);
    values.Set_check_this_upd(0);
    values.Set_check_next_upd(0);

    if (!holder) {
        SSLCA_DEBUG("%s: no keyholder", who);
        return nullptr;
    }
    if (scheme < 0 || scheme > SSLCA_SCHEME_MAX) {
        SSLCA_DEBUG("%s: wrong scheme", who);
        return nullptr;
    }
    const SchemeRow &row = kSchemes[scheme];
    hvxSSL_Owned<_hvxSSLparams> params(hvxSSLparams_New(row.prefs));
    if (!params) {
        SSLCA_DEBUG("%s: failed to create params", who);
        return nullptr;
    }
    if (hvxSSLparams_SetKeyholder(params.get(), holder) != 0 ||
        hvxSSLparams_SetCipherSuite_enum(params.get(), row.cipher_row, row.cipher_row, HVXSSL_CIPHERS_CERT) !=
            0) {
        SSLCA_DEBUG("%s: failed to set the key holder or the ciphers", who);
        return nullptr;
    }
    hvxSSLparams_SetAuthFlags(params.get(), auth_flags_of(row));
    hvxSSLparams_SetValParams(params.get(), &values);

    SSLcaDefPtr defs(sslca_defs_Init_Ex(scheme, params.get(), dir, session_cache));
    params.reset(); // the record holds its own reference
    if (!defs) {
        SSLCA_DEBUG("%s: failed to create defs", who);
        return nullptr;
    }
    if (hvxSSLparams_SetAppData(defs->params.get(), SSLCA_PARAMS_DEFS_SLOT, defs.get()) != 0) {
        SSLCA_DEBUG("%s: failed to set defs on the context", who);
        return nullptr;
    }
    // Offered session ids are looked up in the session cache.
    hvxSSLparams_SetSessionCB(defs->params.get(), sslca_read_session_byId);
    hvxSSparams_SetSessTimeout(defs->params.get(), timeout ? timeout : SSLCA_DEFAULT_SESSION_TIMEOUT);
    sslca__read_own_crl_ahead(defs.get());
    if (defs->session_cache && defs->dir != nullptr)
        sslca__read_sessions_ahead(scheme, SSLcaDef_GetKeyHolder(defs.get()));
    return defs.release();
}

SSLcaDef *sslcaInit(int scheme, fwKeyHolder *holder, const char *dir, long timeout)
{
    return sslcaInit_Ex(scheme, holder, dir, timeout, 1);
}

// An asymmetric client goes without a certificate: an empty holder.
static bool without_cert(const unsigned char *p12, int scheme, const char *who, fwPKCS12File &cert)
{
    if (p12 || !sslca_client_asym(scheme))
        return false;
    SSLCA_DEBUG("%s: using asym client without ca cert", who);
    cert.holder.reset(fwKeyHolder_New());
    return true;
}

SSLcaDef *sslcaInitCP_Ex(const char *suffix, const char *sic_name, int scheme, const unsigned char *p12,
                         int p12_len, const char *dir, long timeout, int session_cache)
{
    static const char who[] = "sslcaInitCP_Ex";
    fwPKCS12File cert;
    if (!without_cert(p12, scheme, who, cert)) {
        if (!sic_name || !*sic_name) {
            SSLCA_DEBUG("%s:no sicname", who);
            return nullptr;
        }
        hvBinBuf password;
        if (sslca_sic_file_password(sic_name, suffix, password) != 0) {
            SSLCA_DEBUG("%s:failed to get password form pkcs12", who);
            return nullptr;
        }
        fwString text;
        const int rc =
            fwpkcs12_decode(p12, p12_len, reinterpret_cast<const char *>(password.Data()), cert, text);
        password.Zero();
        if (rc != 0) {
            SSLCA_DEBUG("%s: failed to create keyholder. %s", who, text.getstr() ? text.getstr() : "");
            return nullptr;
        }
    }
    if (!cert.holder)
        return nullptr;
    // The params hold their own reference on the holder.
    return sslcaInit_Ex(scheme, cert.holder.get(), dir, timeout, session_cache);
}

SSLcaDef *sslcaInitCP(const char *suffix, const char *sic_name, int scheme, const unsigned char *p12,
                      int p12_len, const char *dir, long timeout)
{
    return sslcaInitCP_Ex(suffix, sic_name, scheme, p12, p12_len, dir, timeout, 1);
}

SSLcaDef *sslcaInitC(const char *sic_name, int scheme, const unsigned char *p12, int p12_len, const char *dir,
                     long timeout)
{
    return sslcaInitCP_Ex("", sic_name, scheme, p12, p12_len, dir, timeout, 1);
}

SSLcaDef *sslcaInitCPwd(const char *password, int scheme, const unsigned char *p12, int p12_len,
                        const char *dir, long timeout)
{
    static const char who[] = "sslcaInitCPwd";
    fwPKCS12File cert;
    if (!without_cert(p12, scheme, who, cert)) {
        if (!password || !*password) {
            SSLCA_DEBUG("%s: no password received", who);
            return nullptr;
        }
        fwString text;
        if (fwpkcs12_decode(p12, p12_len, password, cert, text) != 0) {
            SSLCA_DEBUG("%s: failed to create keyholder", who);
            return nullptr;
        }
    }
    if (!cert.holder)
        return nullptr;
    return sslcaInit_Ex(scheme, cert.holder.get(), dir, timeout, 0);
}
