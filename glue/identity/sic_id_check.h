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

struct _NexalEnv;

// A SIC name the lookup of identities can use: a distinguished name of at
// most 255 characters with more than its CN. The length is told first: the
// library refuses a longer name wherever it takes one.
int nexal_check_sic_name(const char *sic_name, std::string *why);

// The configuration value "nexal_sslca_server_ca_sha1": the text the
// library reads as the fingerprint the asymmetric methods pin the server's
// CA certificate to, by the same reading.
int nexal_check_ca_sha1(const char *text, std::string *why);

// The certificate file of the certificate methods: a regular file within
// the PKCS#12 reader's size cap, PKCS#12, opening under the password the
// SIC name gives, holding a private key with its certificate. A file that
// passes is kept, read and decoded, for the identity the same start makes
// next over it under that SIC name: while the name still names the same
// unchanged file, that identity neither reads nor decodes it again. With
// own, a file that passes gives the subject and dates of its own
// certificate there, from that one decoding.
struct NexalOwnCert {
    std::string subject; // the text of its DN
    long not_before = 0; // seconds since 1970, UTC
    long not_after = 0;
};
int nexal_check_cert_file(_NexalEnv *env, const char *file, const char *sic_name, std::string *path,
                          std::string *why, NexalOwnCert *own = nullptr);

// The shared directory of the "local" method, by the method's own rules.
int nexal_check_local_dir(const char *dir, std::string *why);

// The put-key file of a shared-secret method ("fwn1", "ssl" or "sslclear"):
// a regular file this process can read.
int nexal_check_putkey_file(_NexalEnv *env, const char *method, std::string *path, std::string *why);

// The session store of the certificate methods: for an authentication type
// of the family, whether the product directory's "database" directory
// takes the store (without it every connection makes a full handshake).
// 0 for another type or a usable directory; -1 with the directory in dir
// and why it cannot hold the store in why.
int nexal_check_session_cache(int auth_type, std::string *dir, std::string *why);
