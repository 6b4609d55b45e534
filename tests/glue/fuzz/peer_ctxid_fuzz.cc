// Looks up the identity of arbitrary peer SIC names among three: one
// without a name and two of different organisations. A name is answered
// with 0 or -1 only, and an identity is chosen only when the name is the
// local SIC name or names that identity's organisation.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/debug/debug.h"
#include "cert/dn/dn_flat.h"
#include "glue/sic_glue.h"
#include "support/fuzz_quiet.h"
#include "tests/glue/glue_test_support.h"

static GlueEnv *make_env()
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    fw_seterrorfunc(quiet, nullptr);
    auto *env = new GlueEnv();
    env->add(nullptr);
    env->add("cn=a,o=x");
    env->add("cn=b,o=y,c=us");
    return env;
}

static void fail(const std::string &name, int rc, int ctx_id)
{
    fprintf(stderr, "name \"%s\": result %d, context id %d\n", name.c_str(), rc, ctx_id);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static GlueEnv *env = make_env();
    const std::string name(reinterpret_cast<const char *>(data), size);
    int ctx_id = -100;
    int rc = nexal_env_get_context_id_by_peer_sic_name(env->get(), name.c_str(), &ctx_id);
    if (rc == -1)
        return 0;
    if (rc != 0)
        fail(name, rc, ctx_id);
    if (name.c_str() == std::string("local_sic_name")) {
        if (ctx_id != env->get()->default_ctx_id)
            fail(name, rc, ctx_id);
        return 0;
    }
    if (ctx_id == -1)
        return 0;
    NexalSicId *id = static_cast<NexalSicId *>(
        hash_lookup(env->get()->sic_ids, reinterpret_cast<void *>(static_cast<intptr_t>(ctx_id))));
    char peer_rest[256], own_rest[256];
    if (!id || !id->sic_name || fwDN_remove_CN(name.c_str(), peer_rest, sizeof peer_rest) != 0 ||
        fwDN_remove_CN(id->sic_name, own_rest, sizeof own_rest) != 0 ||
        fwDN_cmp_strings(peer_rest, own_rest) != 1)
        fail(name, rc, ctx_id);
    return 0;
}
