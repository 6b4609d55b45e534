// Revocation lists exchanged by the sslca methods: taking the lists a peer
// sent, and reading the own lists from file into the received-CRL cache.
//
// A peer's list is taken only when it is the list of the CA that issued the
// certificate of reference (the issuer named ca_dn, a root CA of the key
// holder), that CA's certificate verifies its signature, and it is newer
// than the own list. Anything else is ignored: a peer must not be able to
// plant a list of another CA, or a forged one, in the cache or on disk.
#pragma once

#include <cstdint>

class fwCRL;
class fwDN;
class fwKeyHolder;
class ValidateParams;
struct fwset;

// Takes one CRL-answer entry. A sound list of the CA named ca_dn, verified
// by that root CA's certificate and issued later than own_date (unsigned;
// an equal time is not later), is written as the CA's list file into dir
// (when dir is given; a failed write is only logged) and pushed into the
// received-CRL cache. 0 for a taken or ignored list; -1 for a missing entry,
// key holder or parameters, or an entry without "crl".
int sslca_put_crl(fwset *entry, const fwDN *ca_dn, fwKeyHolder *key_holder, const char *dir,
                  const ValidateParams *params, uint32_t own_date);
// Each member of the answer list in order through sslca_put_crl; 0, or -1
// at the first failure (or for a missing list or key holder).
int sslca_put_crl_list(fwset *list, const fwDN *ca_dn, fwKeyHolder *key_holder, const char *dir,
                       const ValidateParams *params, uint32_t own_date);

// Reads the own list of the CA from file and pushes it into the
// received-CRL cache: the file at must_use_path when that is non-empty;
// otherwise the management copy and, failing that and with dir given, the
// CA's list file in dir. When no file was read, the given list (if any) is
// pushed instead. read_crl takes over the given list's reference; whatever
// it pushed it releases. 0 when a list was pushed, else -1.
int read_crl(fwCRL *crl, const char *dir, const fwDN *ca_dn, const ValidateParams *params,
             const char *must_use_path);
