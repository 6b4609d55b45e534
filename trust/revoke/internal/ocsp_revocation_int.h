// What the sources of the OCSP revocation check share: the check and token
// kinds, the table of pending tokens, the library settings the replies
// change, and the debug dump files.
#pragma once

#include <cstddef>
#include <string>

#include "base/debug/debug_gate.h"
#include "crypto/pk/fwPKobj.h"
#include "trust/revoke/ocsp_revocation.h"
#include "trust/validate/fwValidationStat.h"

#define OCSP_REV_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// One check by OCSP: the base state and the root CA the replies are judged
// against.
class fwOCSP__check : public fwOcspValidationStat {
public:
    fwOCSP__check(const fwCerts &chain, fwValidation_cb callback, void *opaque, fwPKobjPtr<fwRootCA> root_ca);
    ~fwOCSP__check() override;

    fwPKobjPtr<fwRootCA> root_ca;
    // Raised while the check's own code runs (posting, handling a reply,
    // calling the callback): a reply that arrives then is handled on the
    // next loop turn, and the check is not freed under the running code.
    int holds = 0;
};

// One level's request: the base token and its id in the table.
class fwOCSP__token : public fwOcspValidationStat_opaque {
public:
    fwOCSP__token(fwOCSP__check *check, int level, fwd_env *env, fwOCSP_token id)
        : fwOcspValidationStat_opaque(check, level, env), id(id)
    {}
    fwOCSP__check *check() const { return static_cast<fwOCSP__check *>(stat); }

    fwOCSP_token id;
    bool timer = false; // a time-out call is scheduled for it
};

// A new token in the table, with a fresh id.
fwOCSP__token *fwOCSP__token_new(fwOCSP__check *check, int level, fwd_env *env);
// The pending token of id, or null.
fwOCSP__token *fwOCSP__token_find(fwOCSP_token id);
// Takes the token out of the table, removes its time-out call and frees it.
void fwOCSP__token_retire(fwOCSP__token *token);
// The number of tokens in the table.
size_t fwOCSP__tokens_pending();

// Calls the check's callback once, if still set, and clears it.
void fwOCSP__answer(fwOCSP__check *check, int rc, int level, long expiry);
// Frees the check when nothing is pending and none of its code runs.
void fwOCSP__release_if_done(fwOCSP__check *check);

// The freshness window of OCSP replies, in seconds.
long fwOCSP__freshness_window();
void fwOCSP__set_freshness_window(long seconds);
// The number of the next reply dump file.
int fwOCSP__dump_number();
void fwOCSP__set_dump_number(int number);

// The dump file name: prefix then text, every character outside
// [A-Za-z0-9=,._-] turned into '_', cut to a length any file system takes.
std::string fwOCSP__dump_name(const char *prefix, const char *text);
// Writes the bytes to that name in the product's "tmp" directory, created
// or emptied with mode 0600, never through a symbolic link. 0 or -1.
int fwOCSP__dump(const std::string &name, const unsigned char *bytes, size_t len);
