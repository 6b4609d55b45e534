// Stand-in of the secure channel's server: listening on an authenticated
// port needs the secure channel's server handshake, which this build does
// not have, so no listener is ever made.
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/seam/sic_seam.h"

SicServer *sic_mult_identity_server_addrbind(fwd_env *, uint32_t, uint16_t port, FwConnHandler,
                                             int decision_state, SicCtxDecisionFunc decide,
                                             SicHandleByCtxFunc get_handle, void *)
{
    if (!decision_state || !decide || !get_handle) {
        TD_DEBUG_LINE(0, "sic_server_addrbind_internal: Parameters error");
        return nullptr;
    }
    TD_DEBUG_LINE(0, "sic_mult_identity_server_addrbind: no secure channel server in this build (port %d)",
                  port);
    return nullptr;
}

int sic_stop_server(SicServer *server)
{
    return server ? 0 : -1;
}
