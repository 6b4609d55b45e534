// Conversions between the DER forms of RSA keys: PKCS#1 RSAPrivateKey and
// PKCS#8 PrivateKeyInfo (RFC 5208), PKCS#1 RSAPublicKey and X.509
// SubjectPublicKeyInfo (RFC 5280), and the two numbers of a public key.
//
// Numbers are big-endian byte arrays. Arrays and DER handed back through a
// pointer are allocated with malloc; the caller frees them.
#pragma once

class hvBinBuf;

// PrivateKeyInfo { 0, rsaEncryption, the RSAPrivateKey } of in, into out
// (which may be in); 0 or -1. The output is marked sensitive.
int fwPKCS8fromPKCS1(const hvBinBuf &in, hvBinBuf &out);
// Replaces a PrivateKeyInfo of an RSA key held in buf by its RSAPrivateKey
// and sets *len to its length; the bytes after it are wiped. 0 or -1.
int fwPKCS1fromPKCS8(unsigned char *buf, int *len);

// The modulus and public exponent of an RSAPublicKey; 0 or -1.
int fwPKCS1toRsaPk(const unsigned char *der, int len, unsigned char **modulus, int *modulusLen,
                   unsigned char **exponent, int *exponentLen);
// The same of a SubjectPublicKeyInfo of an RSA key; 0 or -1.
int fwPkInfo2RsaPk(const unsigned char *der, int len, unsigned char **modulus, int *modulusLen,
                   unsigned char **exponent, int *exponentLen);
// SubjectPublicKeyInfo { rsaEncryption, the RSAPublicKey }; 0 or -1.
int fwPKCS1toPkInfo(const hvBinBuf &in, hvBinBuf &out);
int fwPKCS1toPkInfo(const unsigned char *der, int len, unsigned char **out, int *outLen);
// The RSAPublicKey of a modulus and an exponent; 0 or -1.
int fwRsaPk2PKCS1(const unsigned char *modulus, int modulusLen, const unsigned char *exponent,
                  int exponentLen, unsigned char **out, int *outLen);
// Their SubjectPublicKeyInfo; 0 or -1.
int fwRsaPk2PkInfo(const unsigned char *modulus, int modulusLen, const unsigned char *exponent,
                   int exponentLen, unsigned char **out, int *outLen);

// Self-test of the public-key conversions, reporting on standard output; 1
// when it passes, else 0.
int testpkcs1_cmain();
