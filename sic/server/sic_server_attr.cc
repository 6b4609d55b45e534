// The attribute block of sic_server_init.
#include <cstdlib>

#include "sic/conn/internal/sic_attr.h"
#include "sic/server/sic_server.h"

// Pair each block from here with sic_serverattr_destroy, which releases it with free.
SicServerAttr *sic_serverattr_init()
{
    return sic__attr_new<SicServerAttr>();
}

void sic_serverattr_destroy(SicServerAttr *attr)
{
    // free does nothing with a null pointer, so destroying a null block is harmless.
    free(attr);
}

int sic_serverattr_set_serveropt(SicServerAttr *attr, int kind, const inx_addr_hvt *addr, int port)
{
    return sic__attr_set(attr, [&](SicServerAttr &a) {
        a.kind = kind;
        // A null address leaves a zeroed record, and sic_server_init binds to the host's
        // any-address whenever xaddr_valid rejects the stored record.
        a.bind_addr = addr ? *addr : inx_addr_hvt{};
        // The port is cut to 16 bits, so a value such as 65536 is stored as 0.
        a.port = uint16_t(port);
    });
}

int sic_serverattr_set_env(SicServerAttr *attr, fwd_env *env)
{
    return sic__attr_set(attr, [&](SicServerAttr &a) { a.env = env; });
}

int sic_serverattr_set_sic_handle(SicServerAttr *attr, SicHandle *handle)
{
    return sic__attr_set(attr, [&](SicServerAttr &a) { a.handle = handle; });
}

int sic_serverattr_set_conn_handler(SicServerAttr *attr, FwConnHandler handler)
{
    return sic__attr_set(attr, [&](SicServerAttr &a) { a.handler = handler; });
}

int sic_serverattr_set_opq(SicServerAttr *attr, void *opaque)
{
    return sic__attr_set(attr, [&](SicServerAttr &a) { a.opaque = opaque; });
}

int sic_serverattr_set_multid_cb(SicServerAttr *attr, int decision_point, SicServerDecisionFunc decision_cb,
                                 SicServerHandleFunc handle_cb)
{
    return sic__attr_set(attr, [&](SicServerAttr &a) {
        // A multi-identity server needs all three of these set and no handle;
        // sic_server_addrbind_internal rejects a block that has both a handle and any of these.
        a.decision_point = decision_point;
        a.decision_cb = decision_cb;
        a.handle_cb = handle_cb;
    });
}

int sic_serverattr_set_bind_param(SicServerAttr *attr, int first, int second, int third)
{
    // sic_server_init reads the context id back out of these words through sic__attr_ctx_id.
    return sic__attr_set_bind_param(attr, first, second, third);
}

int sic_serverattr_set_migration_handler(SicServerAttr *attr, int stage, SicServerMigrationFunc handler,
                                         void *datum)
{
    return sic__attr_set(attr, [&](SicServerAttr &a) {
        // The stage and handler are copied into the server unchecked; migration runs only once
        // sic_server_set_migration enables it.
        a.migration_stage = stage;
        a.migration_handler = handler;
        a.migration_datum = datum;
    });
}
