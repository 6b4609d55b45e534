// The texts of the SSL layer's result codes.
#include <openssl/err.h>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"

namespace {

// One text for one number: a layer result code in the first table, a TLS library reason in the
// second. Both tables are searched from the top, so if a number appeared twice only its first text
// could be returned.
struct CodeText {
    int code;
    const char *text;
};

// Every layer result code a caller may pass. A code not listed here gets the general text instead.
constexpr CodeText code_texts[] = {
    {HVXSSL_OK, "hvxssl OK"},
    {HVXSSL_ASYNC_NEGOTIATE, "hvxssl async negotiate"},
    {HVXSSL_SYNC_WOULD_BLOCK, "hvxssl sync negotiate would block"},
    {HVXSSL_OK_NO_CRL, "hvxssl OK without crl validation"},
    {HVXSSL_TIMEOUT, "hvxssl timeout"},
    {HVXSSL_INTERNAL, "hvxssl internal error"},
    {HVXSSL_SSL_LIB, "hvxssl ssl lib error"},
    {HVXSSL_AUTH, "hvxssl authentication error"},
    {HVXSSL_RETRY_NEGOTIATE, "hvxssl retry negotiate"},
    {HVXSSL_SHUTDOWN, "hvxssl shutdown error"},
    {HVXSSL_NO_PARAMS, "hvxssl no params"},
    {HVXSSL_NO_CIPHER_SUITE, "hvxssl no cipher suite"},
    {HVXSSL_NO_SSL, "hvxssl no SSL"},
    {HVXSSL_NO_CTX, "hvxssl no CTX"},
    {HVXSSL_NO_SESSION, "hvxssl no SESSION"},
    {HVXSSL_NO_SOCKET, "hvxssl no socket"},
    {HVXSSL_NO_HOST, "hvxssl no host"},
    {HVXSSL_NO_OBJECT, "hvxssl no object"},
    {HVXSSL_NO_INPUT, "hvxssl no input"},
    {HVXSSL_NO_KEYHOLDER, "hvxssl no keyholder"},
    {HVXSSL_NO_CERT, "hvxssl no certificate"},
    {HVXSSL_NO_CERT_KEY, "hvxssl no certificate key"},
    {HVXSSL_NO_RSA_KEY, "hvxssl no rsa key"},
    {HVXSSL_NO_CA_CERT, "hvxssl no ca certificate"},
    {HVXSSL_SET_KEY_FAILED, "hvxssl setting key failed"},
    {HVXSSL_SET_CA_LIST_FAILED, "hvxssl seting ca list failed"},
    {HVXSSL_CIPHER_FAILED, "hvxssl cipher setting failed"},
    {HVXSSL_NO_FWCONN, "hvxssl no FwConn"},
    {HVXSSL_FWCONN_ERROR, "hvxssl error in FwConn"},
    {HVXSSL_CRL_FAILED, "hvxssl crl validation failed"},
    {HVXSSL_SESSION_MISMATCH, "hvxssl session mismatching"},
    {HVXSSL_NO_SET, "hvxssl no set"},
    {HVXSSL_NOT_IMPLEMENTED, "hvxSSL not implemented yet"},
};

// The alerts a peer sends when it refuses our certificate, and the missing
// peer certificate, by the reason part of the TLS library's error code.
constexpr CodeText reason_texts[] = {
    {199, "Peer didn't return certificate"},
    {1042, "Got alert from peer - bad certificate (maybe clock synchronization issue)"},
    {1045, "Got alert from peer that the certificate expired"},
    {1044, "Got alert from peer that the certificate is revoked"},
    {1046, "Got alert from peer that certificate validation failed"},
    {1048, "Got alert from peer that the CA is unknown"},
};

} // namespace

// The text is static and must not be freed. last_error is read only when code is HVXSSL_SSL_LIB;
// for any other code it is ignored.
const char *hvxssl__error_string(int code, unsigned long last_error)
{
    // Library errors are explained by the reason in last_error, not by the code. For example, a
    // TLS-library error whose reason is 1045 gives the expired-certificate text. An error from any
    // other library is read as reason 0, which no row has, so it falls to the generic library
    // text.
    if (code == HVXSSL_SSL_LIB) {
        // Only the TLS library's own reasons: another library's reason may
        // carry the same number with another meaning.
        int reason = ERR_GET_LIB(last_error) == ERR_LIB_SSL ? ERR_GET_REASON(last_error) : 0;
        for (const CodeText &r : reason_texts)
            if (r.code == reason)
                return r.text;
        return "hvxSSL ssl lib error";
    }
    // Layer codes: a plain linear search of the table above.
    for (const CodeText &c : code_texts)
        if (c.code == code)
            return c.text;
    // Any code missing from the table, including numbers from outside the layer, ends here.
    return "hvxSSL general error";
}
