// The methods registered on the default identity only on request (the
// local method under this machine's key text), each through its family's
// set of operations.
#include "glue/identity/internal/sic_family_ops.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "sic/methods/sic_method_table.h"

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
    SicIdMaking making(env, id);
    for (const SicMethodRow &row : sic_method_rows()) {
        if (!row.on_request)
            continue;
        if (sic_id__add_row(making, row) != SicRowAdded::added) {
            GLUE_DEBUG("%s: failed to add %s auth handlers", who, row.name);
            nexal_set_errno(-1);
            return -1;
        }
    }
    return 0;
}
