// Ending a SIC identity: the definitions its methods own, its handle, and
// the copies and references it holds.
#include <cstdlib>

#include "crypto/pk/fwPKobj.h"
#include "glue/identity/internal/sic_family_ops.h"
#include "glue/identity/internal/sic_id_internal.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/handle/sic_handle.h"
#include "sic/methods/sic_method_table.h"
#include "trust/holder/fwKeyHolder.h"

void nexal_sic_key_holder_release(fwKeyHolder *holder)
{
    fwPKobjPtr<fwKeyHolder> dropped(holder);
}

// Each slot's definitions are released once, through its method's family
// set; a side left empty by a row that failed halfway is skipped, and the
// slot is cleared so that nothing can release it again.
static void release_definitions(void *datum)
{
    auto *handle = static_cast<SicHandle *>(datum);
    for (int i = 0; i < sic_get_auth_handlers_num(handle); i++) {
        SicAuthHandler *slot = sic_get_auth_handler_by_index(handle, i);
        const SicMethodRow *row = sic_method_row(sic_get_auth_handler_name(slot));
        const SicFamilyOps *ops = row ? sic_family_ops(row->family) : nullptr;
        if (!ops || !ops->release)
            continue;
        sic_id__release_sides(*ops, sic_get_auth_handler_server_opaque(slot),
                              sic_get_auth_handler_client_opaque(slot));
        sic_set_auth_handler_server_opaque(slot, nullptr);
        sic_set_auth_handler_client_opaque(slot, nullptr);
    }
}

// A connection still in its handshake keeps the handle, and may yet enter
// one of its methods, so the definitions go with the handle's last
// reference rather than with the identity.
void nexal_sic_shutdown(NexalSicId *sic_id)
{
    if (!sic_id || !sic_id->handle)
        return;
    sic_id->handle->attached = sic_id->handle;
    sic_id->handle->attached_destr = release_definitions;
    sic_destroy(sic_id->handle);
    sic_id->handle = nullptr;
    sic_id->policy = nullptr;
}

int nexal_destroy_sic_id_internal(_NexalEnv *env, NexalSicId *sic_id)
{
    static const char who[] = "nexal_destroy_sic_id_internal";
    if (!env || !sic_id) {
        GLUE_DEBUG("%s: NULL env or sic id", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    if (!env->external_t_env)
        nexal_sic_shutdown(sic_id);
    free(sic_id->sic_name);
    free(sic_id->cert_file);
    // The identity's own reference on its key holder goes with it.
    sic_id->key_holder.reset();
    GLUE_DEBUG("%s: Destroyed sic id (ctx id=%d)", who, sic_id->ctx_id);
    // The password and the certificate file's bytes go, wiped, with their
    // holders.
    delete sic_id;
    return 0;
}
