// The record of a library environment, for the code of the session layer and
// the layers built on it (secure channel, LEA). Made by nexal_init, released
// by nexal_env_destroy.
#pragma once

#include <cstdint>

#include "session/env/nexal_env.h"

struct NexalCheckedCert;
struct NexalInfo;
struct NexalEventsCtx;
struct hv_hash;

struct _NexalEnv {
    NexalInfo *info;            // information store: configuration values
    fwd_env *t_env;             // event environment of everything here
    int external_t_env;         // 1: given with NEXAL_EVENT_ENV, never destroyed here
    uint32_t id_counter;        // last id handed out (nexal_get_new_id)
    NexalEventsCtx *events_ctx; // application events, made on first registration
    char *sic_policy_file;      // owned copy
    int sic_policy;             // 1 when a policy file name is held
    char *dir;                  // library directory, owned; fixed once
    char *shared_local_path;    // owned copy, or null
    int mt;                     // 1 while holding the multithread set-up
    NexalSicEnvFunc sic_env;    // external SIC environment, or null
    int default_ctx_id;         // context id of the process's own SIC identity
    int next_ctx_id;            // the secure channel numbers its identities from it
    hv_hash *sic_ids;           // context id -> NexalSicId
    unsigned char *prng_seed;   // owned copy of the random seed, or null
    int prng_seed_len;
    // Only while nexal_init_checked runs: the caller's checked certificate
    // file, which the own identity takes when it is the file it names under
    // its SIC name; null otherwise, so that nothing passes to a later start.
    NexalCheckedCert *checked_cert;
};
