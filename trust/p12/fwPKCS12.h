// PKCS#12 key files: the password policy, the password form every key
// derivation uses, the private keys of PrivateKeyInfo, and the replacement
// of a key file's password on disk.
//
// A password is used as the BMPString form of its bytes (0x00 before each
// byte, then 0x00 0x00), whatever its character set: a file written with a
// password of bytes from 0x80 on is read back with the same bytes.
#pragma once

#include <cstddef>
#include <cstdio>

#include <openssl/x509.h>

#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "crypto/pk/fwPubKey.h"

// The largest key file read: one holds a few certificates and keys, and a
// larger one is not taken into memory.
constexpr size_t PKCS12_MAX_FILE_BYTES = size_t(16) << 20;

// The encryption of the shrouded keys when writing.
enum PKCS12_ENC_ALG : int {
    PKCS12_ENC_RC2_40 = 0, // pbeWithSHAAnd40BitRC2-CBC
    PKCS12_ENC_3DES = 1,   // pbeWithSHAAnd3-KeyTripleDES-CBC
};

// The iteration count of keys and MAC in a file whose password is replaced,
// and in the files the administrator's tool writes.
enum : int { PKCS12_REPLACE_ITERATIONS = 10000 };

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

class fwKeyHolder;

// Reads a PKCS#12 buffer into holder: each key becomes a certified key with
// its chain and the root CA of the chain's top, each certificate a root CA,
// except those that sit below the top of a chain of any key the holder then
// holds (compared by DER). Without a password only the plain safes and key
// bags are read. Nothing reaches the holder unless the whole buffer reads.
// 0 with text emptied, or -1 with the reason in text.
int fwPKCS12_2KeyHolder(const hvBinBuf &buf, const char *password, fwKeyHolder *holder, fwString &text);
// The same for C callers: the error text (empty on success) goes into
// textbuf, cut to size - 1 characters and ended by a NUL.
int fwPKCS12_2KeyHolder_C(const unsigned char *data, int length, const char *password, fwKeyHolder *holder,
                          char *textbuf, int size);
// A new key holder filled from an open key file, with one reference of
// the caller's own, or null (nothing is returned half filled).
fwKeyHolder *fwpkcs12_fromfile(FILE *file, const char *password);

// Writes the holder's certified keys (with their chains) and root CAs as a
// PKCS#12 buffer, the keys shrouded with alg, iterations for keys and MAC.
// 0, or -1 with the reason in text.
int fwKeyHolder_2PKCS12_snacc(hvBinBuf &out, const char *password, PKCS12_ENC_ALG alg, int iterations,
                              fwKeyHolder *holder, fwString &text);
int fwKeyHolder_2PKCS12(hvBinBuf &out, const char *password, PKCS12_ENC_ALG alg, int iterations,
                        fwKeyHolder *holder, fwString &text);
