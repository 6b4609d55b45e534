// The state of one asynchronous revocation check of a chain, and the token
// each pending fetch of that check holds; the OCSP check's kinds of both.
#pragma once

#include <cstdint>
#include <vector>

#include "cert/x509/fwCerts.h"
#include "crypto/pk/fwPKobj.h"
#include "trust/validate/fwValidationRC.h"

struct fwd_env;

class fwValidationStat {
public:
    // A copy of chain that retains every certificate, nothing pending, and
    // no result yet (0 at level 0, no expiry).
    fwValidationStat(const fwCerts &chain, fwValidation_cb callback, void *opaque);
    fwValidationStat(const fwValidationStat &) = delete;
    fwValidationStat &operator=(const fwValidationStat &) = delete;
    // Releases the chain's certificates.
    virtual ~fwValidationStat();

    fwCerts chain;
    uint32_t pending = 0; // bit i set while level i's revocation data is fetched
    void *opaque;
    fwValidation_cb callback; // null once the check is finished or cancelled
    fwValidationRC rc = fwVALIDATE_OK;
    int level = 0;    // the level rc refers to
    long expiry = -1; // of the answer, in seconds since 1970; -1 for none
};

class fwValidationStat_opaque {
public:
    fwValidationStat_opaque(fwValidationStat *stat, int level, fwd_env *env)
        : stat(stat), level(level), env(env)
    {}
    fwValidationStat_opaque(const fwValidationStat_opaque &) = delete;
    fwValidationStat_opaque &operator=(const fwValidationStat_opaque &) = delete;
    virtual ~fwValidationStat_opaque();

    fwValidationStat *stat; // the check the fetch belongs to, not owned
    int level;
    fwd_env *env;
};

class fwOcspValidationStat : public fwValidationStat {
public:
    // Takes a reference of its own on root, the trusted CA the chain is
    // anchored at (null for none).
    fwOcspValidationStat(const fwCerts &chain, fwValidation_cb callback, void *opaque, fwCert *root);
    // Releases the root CA, then the chain.
    ~fwOcspValidationStat() override;

    fwPKobjPtr<fwCert> root;
    // Handed to the processing of each reply; nothing sets them yet.
    int option = 0;
    fwCerts *certs = nullptr; // not owned
    uint32_t unanswered = 0;  // bit i set from level i's request until a good reply
};

class fwOcspValidationStat_opaque : public fwValidationStat_opaque {
public:
    fwOcspValidationStat_opaque(fwValidationStat *stat, int level, fwd_env *env)
        : fwValidationStat_opaque(stat, level, env)
    {}
    ~fwOcspValidationStat_opaque() override;

    int replies = 0;                  // still expected for the level: one per responder asked
    std::vector<unsigned char> nonce; // the request's nonce; empty for none
};
