// The configuration keys of an entity, looked up in the information store
// under the entity's name; they replace what the tag list gave.
#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "runtime/net/addr_text.h"
#include "runtime/resolve/host_names.h"
#include "runtime/resolve/netdb_r.h"
#include "session/entity/internal/nexal_entity_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_errno.h"
#include "session/seam/sic_seam.h"

static const char who[] = "nexal_config_entity";

static const char *entity_key(_NexalEntity *entity, const char *key)
{
    return nexal_get_conf(entity->env, entity->name, key, nullptr);
}

static void config_error(const char *what)
{
    TD_DEBUG_LINE(0, "%s: %s", who, what);
}

// A buffer size must be a whole positive decimal number.
static bool parse_buf_size(const char *text, int32_t *size)
{
    errno = 0;
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value <= 0 || value > INT32_MAX)
        return false;
    *size = static_cast<int32_t>(value);
    return true;
}

static uint16_t port_of(const char *text)
{
    return htons(static_cast<uint16_t>(atoi(text)));
}

// The first IPv4 address of a host given as a dotted address or a name.
static bool resolve_host(const char *host, uint32_t *ip)
{
    if (isipaddr(host)) {
        *ip = HV_IpStringToIpAddr(host);
        return true;
    }
    hostent *he = HV_gethostbyname(host);
    if (!he || he->h_addrtype != AF_INET || he->h_length != 4 || !he->h_addr_list[0])
        return false;
    memcpy(ip, he->h_addr_list[0], 4);
    return true;
}

// The keys after the SIC name, in their order; false at the first bad one.
static bool apply_keys(_NexalEntity *entity)
{
    if (const char *size = entity_key(entity, "conn_buf_size")) {
        if (!parse_buf_size(size, &entity->conn_buf_size)) {
            config_error("failed to convert conn_buf_size");
            return false;
        }
        TD_DEBUG_LINE(0, "%s: changed conn_buf_size to %d", who, entity->conn_buf_size);
    }
    const char *no_nagle = entity_key(entity, "no_nagle");
    if (no_nagle && strcmp(no_nagle, "true") == 0) {
        entity->no_nagle = 1;
        TD_DEBUG_LINE(0, "%s: disabling Nagle's algorithm", who);
    }
    if (const char *port = entity_key(entity, "port"))
        entity->port = port_of(port);
    if (const char *port = entity_key(entity, "auth_port"))
        entity->auth_port = port_of(port);
    if (const char *auth = entity_key(entity, "auth_type")) {
        int type = nexal__auth_type_from_text(auth);
        if (type < 0) {
            config_error("unknown auth type");
            return false;
        }
        entity->auth_type = type;
    }
    if (const char *ip = entity_key(entity, "ip")) {
        entity->ip = HV_IpStringToIpAddr(ip);
    } else if (const char *host = entity_key(entity, "host")) {
        if (!resolve_host(host, &entity->ip)) {
            TD_DEBUG_LINE(0, "Unable to resolve %s", host);
            return false;
        }
        char text[16];
        TD_DEBUG_LINE(0, "host=%s ip=%s", host, fw_inet_ntoa(text, entity->ip));
    }
    return true;
}

int nexal__config_entity(_NexalEntity *entity)
{
    if (entity->name) {
        TD_DEBUG_LINE(0, "Configuring entity %s", entity->name);
        if (const char *sic_name = entity_key(entity, "nexal_entity_sic_name")) {
            char *copy = strdup(sic_name);
            if (!copy)
                return -1;
            free(entity->sic_name);
            entity->sic_name = copy;
        }
    }
    // The limit holds for a name from the tag list as well. The error code is
    // the secure channel's for a bad name, so that the caller can say why.
    if (entity->sic_name && strlen(entity->sic_name) > NEXAL_SIC_NAME_MAX) {
        TD_DEBUG_LINE(0, "%s: SIC name exceeds %d characters", who, NEXAL_SIC_NAME_MAX);
        nexal_set_errno(NEXAL_ERR_SIC_INIT);
        return -1;
    }
    if (entity->name && !apply_keys(entity))
        return -1;
    return 0;
}
