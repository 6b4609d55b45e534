// RSA keys of the TLS library (an EVP_PKEY holding an RSA key) in the
// library's forms: PKCS#1 DER and the attribute set.
//
// The set form is an unnamed set with the member objects "private" (a
// private key only: attribute "value" = the private exponent and, when the
// key has all its CRT values, attribute "pkcs8" = the key's PKCS#8
// PrivateKeyInfo DER as a binary attribute), "public" (attribute "value" =
// the public exponent) and "modulus" (attribute "value" = the modulus), in
// that order; each "value" is a number as fwBN2SetValue stores it.
#pragma once

#include <openssl/evp.h>

class hvBinBuf;
struct fwset;

// The RSAPrivateKey (priv set; buf is then marked sensitive) or
// RSAPublicKey DER into buf; 0, or -1 for a null key or an encoding failure.
int hvRSA_to_buf(EVP_PKEY *rsa, hvBinBuf &buf, int priv);
// A new key from exactly that form; null otherwise.
EVP_PKEY *hvRSA_from_buf(const unsigned char *data, int len, int priv);
// 1 when the data decodes to a key with a modulus, else 0.
int hvRSA_is_ok(const unsigned char *data, int len, int priv);
// The set form of a key; null without a key, modulus or public exponent.
fwset *hvRSA_to_set(EVP_PKEY *rsa);
// A new key from the set form; null when the set holds none.
EVP_PKEY *hvRSA_from_set(fwset *set);
// Writes the key's numbers to the debug log.
void hvRSA_herror(EVP_PKEY *rsa);
