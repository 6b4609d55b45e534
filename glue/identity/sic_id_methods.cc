// The methods of a new identity, registered on its handle in the order of
// the library's method table, each through its family's set of operations:
// those the environment runs (not a multithreaded one for a row that says
// so, local only with a shared directory), the ones registered on request
// left for their caller.
#include "auth/sslca/sslca_def.h"
#include "glue/identity/internal/sic_family_ops.h"
#include "glue/identity/internal/sic_id_internal.h"
#include "glue/identity/sic_id_putkey.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "sic/methods/sic_method_table.h"

// A failed row the identity cannot do without: its line, errno -1.
static bool row_failed(const char *what)
{
    GLUE_DEBUG("nexal_init_sic_id_internal: %s auth handlers init failed", what);
    nexal_set_errno(-1);
    return false;
}

// The one-time password goes through definitions opened exactly as the
// identity's own rows open them, so it lands in the files the methods read.
int nexal_sic_putkey(_NexalEnv *env, const char *method, const char *peer, const char *password,
                     std::string *why)
{
    if (!env || !method || !peer || !*peer || !password || !*password) {
        GLUE_DEBUG("nexal_sic_putkey: Bad parameter(s)");
        if (why)
            *why = "no environment, method, peer or password";
        return -1;
    }
    // A method's shared secrets are those of the method its row names.
    const SicMethodRow *row = sic_method_row(method);
    const SicMethodRow *keys = row && row->putkey_method ? sic_method_row(row->putkey_method) : nullptr;
    const SicFamilyOps *ops = keys ? sic_family_ops(keys->family) : nullptr;
    if (!ops || !ops->putkey) {
        GLUE_DEBUG("nexal_sic_putkey: no put-key for method %s", method);
        if (why)
            *why = std::string("no put-key file for method ") + method;
        return -1;
    }
    const int rc = ops->putkey(env, *keys, peer, password, why);
    if (rc != 0)
        GLUE_DEBUG("nexal_sic_putkey: storing the password for %s (%s) failed%s%s", peer, method,
                   why ? ": " : "", why ? why->c_str() : "");
    return rc == 0 ? 0 : -1;
}

bool sic_id__register_methods(_NexalEnv *env, NexalSicId *id)
{
    SicIdMaking making(env, id);
    for (const SicMethodRow &row : sic_method_rows()) {
        const SicFamilyOps *ops = sic_family_ops(row.family);
        if (!ops || row.on_request || (env->mt && !row.multithread) || (ops->runs && !ops->runs(*env)))
            continue;
        switch (sic_id__add_row(making, row)) {
        case SicRowAdded::added:
            break;
        case SicRowAdded::not_added:
            // The certificate rows need no success.
            if (ops->required)
                return row_failed(ops->required);
            break;
        case SicRowAdded::refused:
            return false;
        }
    }
    return true;
}
