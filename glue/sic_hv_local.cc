// The "hv_local" method: the local method with this machine's key text,
// registered on the default identity on request.
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_methods.h"

int nexal_init_hv_local(_NexalEnv *env)
{
    static const char who[] = "nexal_init_hv_local";
    if (!env || !env->shared_local_path) {
        GLUE_DEBUG("%s: NULL parameter(s)", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    NexalSicId *id = sic_glue__find_sic_id(env, env->default_ctx_id);
    if (!id || !id->handle) {
        GLUE_DEBUG("%s: failed to get sic env", who);
        nexal_set_errno(-1);
        return -1;
    }
    sicLocal *defs = sicLocalInitK(env->shared_local_path, sicLocalHvKey());
    if (!defs || sic_add_auth_handler(id->handle, "hv_local", auth_local_srv_handler, auth_local_clnt_handler,
                                      defs, defs) != 0) {
        sicLocalFree(defs);
        GLUE_DEBUG("%s: failed to add hv_local auth handlers", who);
        nexal_set_errno(-1);
        return -1;
    }
    return 0;
}
