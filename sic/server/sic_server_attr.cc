// The attribute block of sic_server_init.
#include <cstdlib>

#include "sic/server/sic_server.h"

SicServerAttr *sic_serverattr_init()
{
    return static_cast<SicServerAttr *>(calloc(1, sizeof(SicServerAttr)));
}

void sic_serverattr_destroy(SicServerAttr *attr)
{
    free(attr);
}

int sic_serverattr_set_serveropt(SicServerAttr *attr, int kind, const inx_addr_hvt *addr, int port)
{
    if (!attr)
        return -1;
    attr->kind = kind;
    attr->bind_addr = addr ? *addr : inx_addr_hvt{};
    attr->port = uint16_t(port);
    return 0;
}

int sic_serverattr_set_env(SicServerAttr *attr, fwd_env *env)
{
    if (!attr)
        return -1;
    attr->env = env;
    return 0;
}

int sic_serverattr_set_sic_handle(SicServerAttr *attr, SicHandle *handle)
{
    if (!attr)
        return -1;
    attr->handle = handle;
    return 0;
}

int sic_serverattr_set_conn_handler(SicServerAttr *attr, FwConnHandler handler)
{
    if (!attr)
        return -1;
    attr->handler = handler;
    return 0;
}

int sic_serverattr_set_opq(SicServerAttr *attr, void *opaque)
{
    if (!attr)
        return -1;
    attr->opaque = opaque;
    return 0;
}

int sic_serverattr_set_multid_cb(SicServerAttr *attr, int decision_point, SicServerDecisionFunc decision_cb,
                                 SicServerHandleFunc handle_cb)
{
    if (!attr)
        return -1;
    attr->decision_point = decision_point;
    attr->decision_cb = decision_cb;
    attr->handle_cb = handle_cb;
    return 0;
}

int sic_serverattr_set_bind_param(SicServerAttr *attr, int first, int second, int third)
{
    if (!attr)
        return -1;
    attr->bind_param[0] = first;
    attr->bind_param[1] = second;
    attr->bind_param[2] = third;
    return 0;
}

int sic_serverattr_set_migration_handler(SicServerAttr *attr, int stage, SicServerMigrationFunc handler,
                                         void *datum)
{
    if (!attr)
        return -1;
    attr->migration_stage = stage;
    attr->migration_handler = handler;
    attr->migration_datum = datum;
    return 0;
}
