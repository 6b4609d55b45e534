// The texts of the authentication methods' error numbers.
#include "sic/methods/sicauth_errors.h"

namespace {

// Pairs one method error number with the text that peers and logs show for it.
struct SicAuthErrorText {
    int code;
    const char *text;
};

// The texts are the peers' and the logs' wording, typing errors included.
const SicAuthErrorText auth_error_texts[] = {
    {SICAUTH_ERR_SSL, "ssl layer error"},
    {SICAUTH_ERR_PEER_NOT_IN_FILES, "peer name wasn't found in authentication files"},
    {SICAUTH_ERR_SELF_NOT_IN_FILES, "the name of this machine was not found in authentication files "},
    {SICAUTH_ERR_PEER_KEYS_MISSING, "the peer keys were not found in  authentication files"},
    {SICAUTH_ERR_OWN_KEYS_MISSING, "tne keys of this machine was not found in authentication files"},
    {SICAUTH_ERR_PEER_HAS_KEYS,
     "trying to negotiate about keys, but peer already has keys in authentication files"},
    {SICAUTH_ERR_WRITE_FILES, "failed to write into authentication files"},
    {SICAUTH_ERR_SEND, "try to send by conn, but failed"},
    {SICAUTH_ERR_ENCODE_SEND, "failed to encode data set, or sending data by conn"},
    {SICAUTH_ERR_VERIFY, "reveive message from other side, but failed to verify it"},
    {SICAUTH_ERR_MAKE_MESSAGE, "failed to make a message to send"},
    {SICAUTH_ERR_NOT_INITIALIZED, "authentication methods are not initialized"},
    {SICAUTH_ERR_HMAC_MISMATCH, "the hmac that peer sent, is not matching hmac that this machine has"},
    {SICAUTH_ERR_NO_SSL_PARAMS, "ssl parameters is missing"},
    {SICAUTH_ERR_NO_SSL_STRUCT, "connection doesn't have ssl struct"},
    {SICAUTH_ERR_CERT_VALIDATION, "validate the certificate failed"},
    {SICAUTH_ERR_CRL_VALIDATION, "validate crl failed"},
    {SICAUTH_ERR_CERT_NAME, "name in the certificate doesn't match host sicname"},
    {SICAUTH_ERR_PEER_VERSION, "peer has different version than mine."},
    {SICAUTH_ERR_BAD_LENGTH, "received bad message length from peer"},
    {SICAUTH_ERR_CONTEXT_ID, "failed to retrieve FwConn context id"},
};

} // namespace

const char *sicauth_GetErrorString(int code)
{
    // SICAUTH_ERR_INTERNAL has no row in the table, so it is answered before the scan.
    if (code == SICAUTH_ERR_INTERNAL)
        return "authentication handler internal error";
    // A linear scan over the rows returns the first row whose number matches; the texts are string
    // literals, so the caller must neither free nor change them.
    for (const SicAuthErrorText &entry : auth_error_texts)
        if (entry.code == code)
            return entry.text;
    // Any number without a row lands here, for instance 310, which the enum skips, or a
    // handshake's own error number.
    return "auth general error";
}
