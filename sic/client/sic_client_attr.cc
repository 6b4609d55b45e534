// The attribute block of sic_client_connect_new.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "runtime/net/local_addr.h"
#include "runtime/resolve/getsym.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/client/sic_client.h"

SicClientAttr *sic_clientattr_init()
{
    return static_cast<SicClientAttr *>(calloc(1, sizeof(SicClientAttr)));
}

void sic_clientattr_destroy(SicClientAttr *attr)
{
    if (!attr)
        return;
    free(attr->server_name);
    free(attr->server_sic_name);
    free(attr->sic_type);
    free(attr);
}

// Replaces a copied text of the block; 0, or -1 when the copy fails.
static int set_text(char **field, const char *text)
{
    char *copy = nullptr;
    if (text && !(copy = strdup(text)))
        return -1;
    free(*field);
    *field = copy;
    return 0;
}

int sic_clientattr_set_client_opt(SicClientAttr *attr, int opt)
{
    if (!attr)
        return -1;
    attr->client_opt = opt;
    return 0;
}

int sic_clientattr_set_bind_param(SicClientAttr *attr, int first, int second, int third)
{
    if (!attr)
        return -1;
    attr->bind_param[0] = first;
    attr->bind_param[1] = second;
    attr->bind_param[2] = third;
    return 0;
}

int sic_clientattr_set_sic_type(SicClientAttr *attr, const char *service)
{
    return attr ? set_text(&attr->sic_type, service) : -1;
}

int sic_clientattr_set_server_port(SicClientAttr *attr, uint16_t port)
{
    if (!attr)
        return -1;
    attr->server_port = port;
    return 0;
}

int sic_clientattr_set_server_addr(SicClientAttr *attr, const inx_addr_hvt *addr)
{
    if (!attr || !addr)
        return -1;
    attr->server_addr = *addr;
    return 0;
}

int sic_clientattr_set_server_name(SicClientAttr *attr, const char *host)
{
    return attr ? set_text(&attr->server_name, host) : -1;
}

int sic_clientattr_set_server_sic_name(SicClientAttr *attr, const char *name)
{
    return attr ? set_text(&attr->server_sic_name, name) : -1;
}

int sic_clientattr_set_env(SicClientAttr *attr, fwd_env *env)
{
    if (!attr)
        return -1;
    attr->env = env;
    return 0;
}

int sic_clientattr_set_sic_handle(SicClientAttr *attr, SicHandle *handle)
{
    if (!attr)
        return -1;
    attr->handle = handle;
    return 0;
}

int sic_clientattr_set_connhandler(SicClientAttr *attr, FwConnHandler handler, void *opaque)
{
    if (!attr)
        return -1;
    attr->handler = handler;
    attr->opaque = opaque;
    return 0;
}

int sic_client_connect_new(SicClientAttr *attr)
{
    if (!attr)
        return 0;
    const bool local =
        attr->client_opt == SIC_CLIENT_OPT_LOCAL || attr->client_opt == SIC_CLIENT_OPT_LOCAL_LOG;
    const int log_mode =
        attr->client_opt == SIC_CLIENT_OPT_LOG || attr->client_opt == SIC_CLIENT_OPT_LOCAL_LOG;
    const int ctx_id = attr->bind_param[0] == 1 ? attr->bind_param[1] : 0;
    inx_addr_hvt addr = attr->server_addr;
    const char *host = local ? get_local_address() : attr->server_name;
    if ((local || !xaddr_valid(&addr)) && (!host || !hostxaddr(host, &addr))) {
        TD_DEBUG_LINE(0, "sic_client_connect_new: cannot resolve the server address");
        return 0;
    }
    const char *wanted = local ? SIC_LOCAL_SIC_NAME : attr->server_sic_name;
    return sic_client_do_connect(attr->handle, attr->env, &addr, attr->server_port, wanted, attr->sic_type,
                                 attr->handler, attr->opaque, ctx_id, log_mode) == 0
               ? 1
               : 0;
}
