// An environment record made by hand for the glue's calls: a library
// directory, an identity table, and optionally a shared local directory.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/container/hash.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_methods.h"
#include "support/temp_dir.h"

// An outside holder of the SIC identities that hands out none: what needs
// every identity at hand is refused while it is set.
inline int no_external_handle(int, SicHandle **)
{
    return -1;
}

class GlueEnv {
public:
    explicit GlueEnv(bool shared_local = false)
    {
        nexal_errno = 0;
        env_ = static_cast<_NexalEnv *>(calloc(1, sizeof(_NexalEnv)));
        env_->dir = strdup(dir_.path().c_str());
        env_->sic_ids = hash_create_with_destr(253, hash_intvalue, hash_intcmp, nullptr, nullptr, 0);
        if (shared_local)
            env_->shared_local_path = strdup(dir_.path().c_str());
    }
    ~GlueEnv()
    {
        hash_iterator *it = hash_iterator_create(env_->sic_ids);
        while (NexalSicId *id = static_cast<NexalSicId *>(hash_iterator_next(it)))
            nexal_destroy_sic_id_internal(env_, id);
        hash_iterator_destroy(it);
        hash_destroy(env_->sic_ids);
        free(env_->dir);
        free(env_->shared_local_path);
        free(env_);
        nexal_errno = 0;
    }
    GlueEnv(const GlueEnv &) = delete;
    GlueEnv &operator=(const GlueEnv &) = delete;

    _NexalEnv *get() { return env_; }
    const std::string &dir() const { return dir_.path(); }

    // Creates an identity and enters it in the table; the first one becomes
    // the default.
    NexalSicId *add(const char *sic_name)
    {
        NexalSicId *id =
            nexal_init_sic_id_internal(env_, sic_name, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr);
        if (!id)
            return nullptr;
        if (hash_nelements(env_->sic_ids) == 0)
            env_->default_ctx_id = id->ctx_id;
        hash_insert(env_->sic_ids, reinterpret_cast<void *>(static_cast<intptr_t>(id->ctx_id)), id);
        return id;
    }

private:
    _NexalEnv *env_;
    // Removed with the environment, or at exit when a fuzz target keeps
    // its environment for the whole run.
    TempDir dir_;
};

// The names of the handle's methods in table order, blank-separated.
inline std::string method_names(SicHandle *handle)
{
    std::string names;
    for (int i = 0; i < sic_get_auth_handlers_num(handle); i++)
        names +=
            std::string(i ? " " : "") + sic_get_auth_handler_name(sic_get_auth_handler_by_index(handle, i));
    return names;
}

// How many asymmetric certificate methods of the handle have a server side
// (handler and definitions).
inline int asym_servers(SicHandle *handle)
{
    int n = 0;
    for (int i = 0; i < sic_get_auth_handlers_num(handle); i++) {
        SicAuthHandler *slot = sic_get_auth_handler_by_index(handle, i);
        if (is_asym_sslca_auth(sic_get_auth_handler_name(slot)) && sic_get_auth_handler_server(slot) &&
            sic_get_auth_handler_server_opaque(slot))
            n++;
    }
    return n;
}
