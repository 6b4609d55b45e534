// Ending a SIC identity: the definitions its methods own, its handle, and
// the copies it holds.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/handle/sic_handle.h"
#include "sic/methods/sic_methods.h"

void sic_glue__free_secret(char *text)
{
    if (text)
        explicit_bzero(text, strlen(text));
    free(text);
}

// Of the methods registered here only the local ones own definitions; their
// server and client side share one object.
void nexal_sic_shutdown(NexalSicId *sic_id)
{
    if (!sic_id || !sic_id->handle)
        return;
    for (const char *name : {"local", "hv_local"}) {
        void *server = nullptr;
        void *client = nullptr;
        sic_get_auth_handler_opaque(sic_id->handle, name, &server, &client);
        if (client) {
            sicLocalFree(static_cast<sicLocal *>(client));
            sic_set_auth_handler_opaque(sic_id->handle, name, nullptr, nullptr);
        }
    }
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
    if (sic_id->cert_buf_owned)
        free(sic_id->cert_buf);
    free(sic_id->cert_file);
    sic_glue__free_secret(sic_id->password);
    GLUE_DEBUG("%s: Destroyed sic id (ctx id=%d)", who, sic_id->ctx_id);
    free(sic_id);
    return 0;
}
