// The attribute block of sic_client_connect_new.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "runtime/net/local_addr.h"
#include "runtime/resolve/getsym.h"
#include "sic/client/internal/sic_client_internal.h"
#include "sic/client/sic_client.h"
#include "sic/conn/internal/sic_attr.h"

// The block comes from the shared attribute allocator; hand it back with sic_clientattr_destroy,
// which also frees the three texts the setters copy into it.
SicClientAttr *sic_clientattr_init()
{
    return sic__attr_new<SicClientAttr>();
}

void sic_clientattr_destroy(SicClientAttr *attr)
{
    // A null block is ignored, so destroying one that was never made is harmless.
    if (!attr)
        return;
    free(attr->server_name);
    free(attr->server_sic_name);
    free(attr->sic_type);
    // env, handle and opaque are only pointers the caller set: the block does not free them.
    free(attr);
}

// Replaces a copied text of the block; 0, or -1 when the copy fails.
static int set_text(char **field, const char *text)
{
    char *copy = nullptr;
    // A null text clears the field. When strdup fails, the old text stays in place and the setter
    // reports -1.
    if (text && !(copy = strdup(text)))
        return -1;
    free(*field);
    *field = copy;
    return 0;
}

int sic_clientattr_set_client_opt(SicClientAttr *attr, int opt)
{
    return sic__attr_set(attr, [&](SicClientAttr &a) { a.client_opt = opt; });
}

int sic_clientattr_set_bind_param(SicClientAttr *attr, int first, int second, int third)
{
    return sic__attr_set_bind_param(attr, first, second, third);
}

int sic_clientattr_set_sic_type(SicClientAttr *attr, const char *service)
{
    // The text is copied, so the caller may free service once this returns.
    return sic__attr_set(attr, [&](SicClientAttr &a) { return set_text(&a.sic_type, service); });
}

int sic_clientattr_set_server_port(SicClientAttr *attr, uint16_t port)
{
    // The port is stored as given and reaches sic_client_do_connect unconverted, where it is read
    // in network order.
    return sic__attr_set(attr, [&](SicClientAttr &a) { a.server_port = port; });
}

int sic_clientattr_set_server_addr(SicClientAttr *attr, const inx_addr_hvt *addr)
{
    // A null address is refused with -1 before the block is touched.
    return addr ? sic__attr_set(attr, [&](SicClientAttr &a) { a.server_addr = *addr; }) : -1;
}

int sic_clientattr_set_server_name(SicClientAttr *attr, const char *host)
{
    return sic__attr_set(attr, [&](SicClientAttr &a) { return set_text(&a.server_name, host); });
}

int sic_clientattr_set_server_sic_name(SicClientAttr *attr, const char *name)
{
    return sic__attr_set(attr, [&](SicClientAttr &a) { return set_text(&a.server_sic_name, name); });
}

int sic_clientattr_set_env(SicClientAttr *attr, fwd_env *env)
{
    return sic__attr_set(attr, [&](SicClientAttr &a) { a.env = env; });
}

int sic_clientattr_set_sic_handle(SicClientAttr *attr, SicHandle *handle)
{
    return sic__attr_set(attr, [&](SicClientAttr &a) { a.handle = handle; });
}

int sic_clientattr_set_connhandler(SicClientAttr *attr, FwConnHandler handler, void *opaque)
{
    // The handler and its opaque are set together, because the handler is always called with this
    // opaque.
    return sic__attr_set(attr, [&](SicClientAttr &a) {
        a.handler = handler;
        a.opaque = opaque;
    });
}

int sic_client_connect_new(SicClientAttr *attr)
{
    // Unlike the setters, this reports failure as 0 and success as 1.
    if (!attr)
        return 0;
    // SIC_CLIENT_OPT_LOCAL_LOG sets both flags, so a local connect can also be in log mode.
    const bool local =
        attr->client_opt == SIC_CLIENT_OPT_LOCAL || attr->client_opt == SIC_CLIENT_OPT_LOCAL_LOG;
    const int log_mode =
        attr->client_opt == SIC_CLIENT_OPT_LOG || attr->client_opt == SIC_CLIENT_OPT_LOCAL_LOG;
    const int ctx_id = sic__attr_ctx_id(*attr);
    inx_addr_hvt addr = attr->server_addr;
    // A local connect always resolves the local address and ignores server_addr. Otherwise a valid
    // server_addr is used as it is, and server_name is resolved only when that address is invalid;
    // a null name then fails.
    const char *host = local ? get_local_address() : attr->server_name;
    if ((local || !xaddr_valid(&addr)) && (!host || !hostxaddr(host, &addr))) {
        TD_DEBUG_LINE(0, "sic_client_connect_new: cannot resolve the server address");
        return 0;
    }
    // A local connect always asks for the local SIC name, whatever server_sic_name holds.
    const char *wanted = local ? SIC_LOCAL_SIC_NAME : attr->server_sic_name;
    // A 1 means only that the connect started. A TCP failure found at once still returns 0 from
    // sic_client_do_connect and reaches the handler with a null connection.
    return sic_client_do_connect(attr->handle, attr->env, &addr, attr->server_port, wanted, attr->sic_type,
                                 attr->handler, attr->opaque, ctx_id, log_mode) == 0
               ? 1
               : 0;
}
