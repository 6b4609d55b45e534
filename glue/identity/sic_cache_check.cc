// Whether the session store of the certificate methods can be kept, asked
// by an application at start-up: the methods only log a store that does
// not open, and every connection then makes a full handshake.
#include "auth/sslca/sslca_session.h"
#include "glue/identity/sic_id_check.h"
#include "glue/internal/sic_glue_internal.h"

int nexal_check_session_cache(int auth_type, std::string *dir, std::string *why)
{
    if (!sic_glue__auth_type_certified(auth_type))
        return 0;
    if (sslca_session_dir_check(dir, why) == 0)
        return 0;
    GLUE_DEBUG("nexal_check_session_cache: %s: %s", dir ? dir->c_str() : "", why ? why->c_str() : "");
    return -1;
}
