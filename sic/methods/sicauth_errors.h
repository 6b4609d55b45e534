// Error numbers of the authentication methods, recorded on a connection
// with sic_set_errno like the handshakes' own, and their texts.
#pragma once

enum SicAuthError {
    SICAUTH_ERR_INTERNAL = 300,
    SICAUTH_ERR_SSL = 301,
    SICAUTH_ERR_PEER_NOT_IN_FILES = 302,
    SICAUTH_ERR_SELF_NOT_IN_FILES = 303,
    SICAUTH_ERR_PEER_KEYS_MISSING = 304,
    SICAUTH_ERR_OWN_KEYS_MISSING = 305,
    SICAUTH_ERR_PEER_HAS_KEYS = 306,
    SICAUTH_ERR_WRITE_FILES = 307,
    SICAUTH_ERR_SEND = 308,
    SICAUTH_ERR_ENCODE_SEND = 309,
    SICAUTH_ERR_VERIFY = 311,
    SICAUTH_ERR_MAKE_MESSAGE = 312,
    SICAUTH_ERR_NOT_INITIALIZED = 313,
    SICAUTH_ERR_HMAC_MISMATCH = 314,
    SICAUTH_ERR_NO_SSL_PARAMS = 315,
    SICAUTH_ERR_NO_SSL_STRUCT = 316,
    SICAUTH_ERR_CERT_VALIDATION = 317,
    SICAUTH_ERR_CRL_VALIDATION = 318,
    SICAUTH_ERR_CERT_NAME = 319,
    SICAUTH_ERR_PEER_VERSION = 320,
    SICAUTH_ERR_BAD_LENGTH = 328,
    SICAUTH_ERR_CONTEXT_ID = 329,
};

// The text of a method error number; "auth general error" for a number
// without one.
const char *sicauth_GetErrorString(int code);
