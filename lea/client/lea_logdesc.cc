// The log-file descriptor of a session: the file id and name that the
// server sends when it accepts the session, at the end of the file and when
// it switches to another file.
#include <cstdlib>
#include <cstring>

#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "session/codec/dg.h"

int lea_dg2logdesc(_NexalDatagram *dg, _NexalSession *session)
{
    lea_client_state *state = lea__client_state(session);
    if (!state)
        return -1;
    int32_t file_id = 0;
    char *name = nullptr;
    if (dg_scanf(dg, "ds", &file_id, &name) != 0 || !name) {
        lea__report("lea_dg2logdes: couldn't read the logdesc and filename from the dg");
        return -1;
    }
    // The copy is made before anything changes, so a failure leaves the old
    // descriptor whole.
    char *copy = strdup(name);
    if (!copy) {
        lea__report("lea_dg2logdesc: out of memory");
        return -1;
    }
    if (!state->logdesc) {
        state->logdesc = static_cast<lea_logdesc *>(calloc(1, sizeof(lea_logdesc)));
        if (!state->logdesc) {
            free(copy);
            lea__report("lea_dg2logdesc: out of memory");
            return -1;
        }
    }
    free(state->logdesc->file_name);
    state->logdesc->file_name = copy;
    state->logdesc->file_id = file_id;
    return 0;
}
