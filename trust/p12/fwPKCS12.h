// PKCS#12 key files: the password policy, the password form every key
// derivation uses, the private keys of PrivateKeyInfo, and the replacement
// of a key file's password on disk.
//
// A password is used as the BMPString form of its bytes (0x00 before each
// byte, then 0x00 0x00), whatever its character set: a file written with a
// password of bytes from 0x80 on is read back with the same bytes.
#pragma once

#include <cstdio>

#include <openssl/x509.h>

#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "crypto/pk/fwPubKey.h"

// The encryption of the shrouded keys when writing.
enum PKCS12_ENC_ALG : int {
    PKCS12_ENC_RC2_40 = 0, // pbeWithSHAAnd40BitRC2-CBC
    PKCS12_ENC_3DES = 1,   // pbeWithSHAAnd3-KeyTripleDES-CBC
};

// The BMPString form of a password into out, marked sensitive: 2 * length
// + 2 bytes. 0, or -1 for a null password or one too long to double.
int fwPKCS12_pass2bmp(const char *password, hvBinBuf &out);

// The policy for a new password: at least 4 bytes of at least 4 different
// values. 0 with "Valid password supplied", or -1 with the reason in text.
int Check_PKCS12_password(const char *password, fwString &text);

// Reads a key file with the old password and writes it again with the new
// one (triple DES, 10000 iterations) through a new file beside it that is
// renamed over it; the file is untouched on any failure. 0, or -1 with the
// reason in text.
int ReplacePassword_2PKCS12_file_with_passwd_check(const char *path, const char *old_password,
                                                   const char *new_password, fwString &text);
// Refused: it applies no password policy. Always -1.
int ReplacePassword_2PKCS12_file(const char *path, const char *old_password, const char *new_password);

// The whole of an open file, from its start, into buf; 0, or -1 for an empty
// or unreadable file or one above the size a key file may have.
int DecodeBufFromFile(FILE *file, hvBinBuf &buf);

// The key of a PrivateKeyInfo: RSA, or ECDSA on P-256, P-384 or P-521. The
// key octets must be one whole key. A new key object, or null.
fwPubKey *fwPubKeyfromPKCS8(const PKCS8_PRIV_KEY_INFO *info);

// The text of a friendlyName value: the low byte of each 16-bit character
// of a BMPString, up to the first 0. New (free with free()), or null when
// the value is not a BMPString.
char *FriendlyName2str(const ASN1_TYPE *value);
