// What an application checks before it starts the library on its files:
// whether a SIC name, the certificate file, the shared local directory, the
// put-key files, the server CA's fingerprint and the session store are what
// the methods need. Each call is 0, or -1 with the reason in why: the
// library's own text where it has one, errno's text otherwise. File names
// resolve as the library resolves them: against env's library directory,
// or, without env, against the one a new environment takes (NEXALDIR, else
// the working directory); path receives the result.
#pragma once

#include <string>

#include "trust/p12/fwPKCS12File.h"

struct _NexalEnv;

// A SIC name the lookup of identities can use: a distinguished name of at
// most 255 characters with more than its CN. The length is told first: the
// library refuses a longer name wherever it takes one.
int nexal_check_sic_name(const char *sic_name, std::string *why);

// The configuration value "nexal_sslca_server_ca_sha1": the text the
// library reads as the fingerprint the asymmetric methods pin the server's
// CA certificate to, by the same reading.
int nexal_check_ca_sha1(const char *text, std::string *why);

// A certificate file that passed its check, read and decoded, on its way
// to the start that follows (nexal_init_checked). Moved, never copied: its
// bytes hold the private key and are wiped when it goes, with the key
// holder they decoded to.
struct NexalCheckedCert {
    std::string path;     // the file as the library resolved its name
    std::string sic_name; // the name whose password opened it
    fwPKCS12File file;    // its bytes and what they decoded to

    // Whether it holds a decoded file, not yet taken.
    bool held() const { return file.holder != nullptr; }
};

// The certificate file of the certificate methods: a regular file within
// the PKCS#12 reader's size cap, PKCS#12, opening under the password the
// SIC name gives, holding a private key with its certificate. With own, a
// file that passes gives the subject and dates of its own certificate
// there; with checked, the file itself, read and decoded, which the caller
// hands to nexal_init_checked so that the start neither reads nor decodes
// it again. Without checked, what was read is wiped before the return.
struct NexalOwnCert {
    std::string subject; // the text of its DN
    long not_before = 0; // seconds since 1970, UTC
    long not_after = 0;
};
int nexal_check_cert_file(_NexalEnv *env, const char *file, const char *sic_name, std::string *path,
                          std::string *why, NexalOwnCert *own = nullptr, NexalCheckedCert *checked = nullptr);

// The shared directory of the "local" method, by the method's own rules.
int nexal_check_local_dir(const char *dir, std::string *why);

// The put-key file of a shared-secret method ("fwn1", "ssl" or "sslclear"):
// a regular file this process can read.
int nexal_check_putkey_file(_NexalEnv *env, const char *method, std::string *path, std::string *why);

// The directory of a shared-secret method's put-key file, where the method
// writes the keys it makes and learns (the file is replaced through a new
// file beside it): whether this process can create a file there, tried by
// making one and removing it. dir receives the directory.
int nexal_check_putkey_dir(_NexalEnv *env, const char *method, std::string *dir, std::string *why);

// The session store of the certificate methods: for an authentication type
// of the family, whether the product directory's "database" directory
// takes the store (without it every connection makes a full handshake).
// 0 for another type or a usable directory; -1 with the directory in dir
// and why it cannot hold the store in why.
int nexal_check_session_cache(int auth_type, std::string *dir, std::string *why);
