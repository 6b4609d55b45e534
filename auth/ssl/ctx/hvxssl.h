// The SSL layer over the TLS library: its result codes, its one-time set-up
// and the cipher strength rows that the parameters' cipher tables and the
// strength of a negotiated cipher share.
#pragma once

#include <cstdint>

// Result codes of the SSL layer; hvxssl__error_string gives their texts.
enum : int {
    HVXSSL_OK = 0,
    HVXSSL_ASYNC_NEGOTIATE = 1,
    HVXSSL_SYNC_WOULD_BLOCK = 2,
    HVXSSL_OK_NO_CRL = 3,
    HVXSSL_TIMEOUT = -1,
    HVXSSL_INTERNAL = -2,
    HVXSSL_SSL_LIB = -3,
    HVXSSL_AUTH = -4,
    HVXSSL_RETRY_NEGOTIATE = -6,
    HVXSSL_SHUTDOWN = -7,
    HVXSSL_NO_PARAMS = -10,
    HVXSSL_NO_CIPHER_SUITE = -11,
    HVXSSL_NO_SSL = -12,
    HVXSSL_NO_CTX = -13,
    HVXSSL_NO_SESSION = -14,
    HVXSSL_NO_SOCKET = -15,
    HVXSSL_NO_HOST = -16,
    HVXSSL_NO_OBJECT = -17,
    HVXSSL_NO_INPUT = -19,
    HVXSSL_NO_KEYHOLDER = -20,
    HVXSSL_NO_CERT = -21,
    HVXSSL_NO_CERT_KEY = -22,
    HVXSSL_NO_RSA_KEY = -23,
    HVXSSL_NO_CA_CERT = -24,
    HVXSSL_SET_KEY_FAILED = -25,
    HVXSSL_SET_CA_LIST_FAILED = -26,
    HVXSSL_CIPHER_FAILED = -30,
    HVXSSL_NO_FWCONN = -40,
    HVXSSL_FWCONN_ERROR = -41,
    HVXSSL_CRL_FAILED = -50,
    HVXSSL_SESSION_MISMATCH = -51,
    HVXSSL_NO_SET = -60,
    HVXSSL_NOT_IMPLEMENTED = -100,
};

// Cipher strength rows, the same five in every cipher table.
enum : int {
    HVXSSL_CRYPT_AUTH = 0,
    HVXSSL_CRYPT_40 = 1,
    HVXSSL_CRYPT_56 = 2,
    HVXSSL_CRYPT_64 = 3,
    HVXSSL_CRYPT_STRONG = 4,
    HVXSSL_CRYPT_ROWS = 5,
};

// The layer's one-time set-up: 1 when it was done before, 0 after doing it
// now, -2 when the layer's library context cannot be made (the next call
// tries again).
int hvxSSL_init();
// Feeds bytes to the TLS library's random pool (the library's generator).
void hvxSSL_RandSeed(const void *bytes, int length);

// The row a text selects: a decimal 0..4, or a row name ("auth", "40",
// "56", "64", "strong") in any case; -1 for null or no match.
int hvxSSL_char2CryptType(const char *text);
// The name of the row a text selects; null for none.
const char *hvxSSL_char2CryptChar(const char *text);
// The row of a TLS library cipher id (3 in the top byte and the TLS suite
// number, or 2 and an SSL 2.0 cipher kind); -1 for a cipher without one.
int SSLcipher_2hvxSSL_crypt_type(uint32_t cipher_id);
