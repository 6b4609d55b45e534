/*
 * Creates, fills, reads and frees the record an accepted connection's identity callbacks get.
 * Every accessor first passes its record and output through missing, which writes a SIC topic line
 * and answers SIC_CONN_INFO_NULL; setters pass the record as the output too, so only the record is
 * checked for them. Name setters go through set_name, and the getters hand out the record's own
 * pointers, which stay valid until the next set of that name or until destroy.
 */
#include "sic/conn/sic_conn_info.h"

#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/handle/sic_handle.h"

#define SIC_TOPIC(...) TD_TOPIC_LINE("SIC", 1, 0, __VA_ARGS__)

// True, after the line, when the record or the output is missing.
static bool missing(const void *info, const void *out, const char *line)
{
    // Setters pass info for both arguments, so for them this checks the record alone.
    if (info && out)
        return false;
    SIC_TOPIC("%s", line);
    return true;
}

int sic_conn_info_create(SicConnInfo **out)
{
    if (!out) {
        SIC_TOPIC("sic_conn_info_create: NULL info");
        return SIC_CONN_INFO_NULL;
    }
    *out = static_cast<SicConnInfo *>(calloc(1, sizeof(SicConnInfo)));
    // On failure *out is left null and nothing else is allocated.
    if (!*out) {
        SIC_TOPIC("sic_conn_info_create: Failed to allocate info");
        return SIC_CONN_INFO_MEMORY;
    }
    return 0;
}

int sic_conn_info_destroy(SicConnInfo *info)
{
    if (missing(info, info, "sic_conn_info_destroy: NULL info"))
        return SIC_CONN_INFO_NULL;
    // free of a null name does nothing, so unset names need no check; conn and opaque are borrowed
    // and left alone.
    free(info->client_sic_name);
    free(info->server_sic_name);
    free(info);
    return 0;
}

int sic_conn_info_get_opaque(SicConnInfo *info, void **opaque)
{
    if (missing(info, opaque, "sic_conn_info_get_opaque: NULL info or opaque"))
        return SIC_CONN_INFO_NULL;
    *opaque = info->opaque;
    return 0;
}

int sic_conn_info_set_opaque(SicConnInfo *info, void *opaque)
{
    if (missing(info, info, "sic_conn_info_set_opaque: NULL info"))
        return SIC_CONN_INFO_NULL;
    info->opaque = opaque;
    return 0;
}

int sic_conn_info_get_fwconn(SicConnInfo *info, FwConn **conn)
{
    if (missing(info, conn, "sic_conn_info_get_fwconn: NULL info or conn"))
        return SIC_CONN_INFO_NULL;
    *conn = info->conn;
    return 0;
}

int sic_conn_info_set_fwconn(SicConnInfo *info, FwConn *conn)
{
    if (missing(info, info, "sic_conn_info_set_fwconn: NULL info"))
        return SIC_CONN_INFO_NULL;
    info->conn = conn;
    return 0;
}

int sic_conn_info_get_fd(SicConnInfo *info, int *fd)
{
    if (missing(info, fd, "sic_conn_info_get_fd: NULL info or fd"))
        return SIC_CONN_INFO_NULL;
    *fd = info->fd;
    return 0;
}

int sic_conn_info_set_fd(SicConnInfo *info, int fd)
{
    if (missing(info, info, "sic_conn_info_set_fd: NULL info"))
        return SIC_CONN_INFO_NULL;
    info->fd = fd;
    return 0;
}

// Replaces *slot with a copy of name (null clears it).
static int set_name(char **slot, const char *name, const char *memory_line)
{
    char *copy = nullptr;
    // The copy is made before the old name is freed: when strdup fails the slot keeps its old name
    // and the call answers SIC_CONN_INFO_MEMORY. A null name skips strdup, so the old name is
    // freed and the slot cleared.
    if (name && !(copy = strdup(name))) {
        SIC_TOPIC("%s", memory_line);
        return SIC_CONN_INFO_MEMORY;
    }
    free(*slot);
    *slot = copy;
    return 0;
}

// Hands out the record's own copy, which the next set of this name or destroy frees; the caller
// must not free it.
int sic_conn_info_get_client_sic_name(SicConnInfo *info, char **name)
{
    if (missing(info, name, "sic_conn_info_get_client_sic_name: NULL info or name"))
        return SIC_CONN_INFO_NULL;
    *name = info->client_sic_name;
    return 0;
}

int sic_conn_info_set_client_sic_name(SicConnInfo *info, const char *name)
{
    if (missing(info, info, "sic_conn_info_set_client_sic_name: NULL info"))
        return SIC_CONN_INFO_NULL;
    return set_name(&info->client_sic_name, name,
                    "sic_conn_info_set_client_sic_name: failed to allocate memory");
}

int sic_conn_info_get_server_sic_name(SicConnInfo *info, char **name)
{
    if (missing(info, name, "sic_conn_info_get_server_sic_name: NULL info or name"))
        return SIC_CONN_INFO_NULL;
    *name = info->server_sic_name;
    return 0;
}

int sic_conn_info_set_server_sic_name(SicConnInfo *info, const char *name)
{
    if (missing(info, info, "sic_conn_info_set_server_sic_name: NULL info"))
        return SIC_CONN_INFO_NULL;
    return set_name(&info->server_sic_name, name,
                    "sic_conn_info_set_server_sic_name: failed to allocate memory");
}

int sic_conn_info_is_local_sic_name(SicConnInfo *info, int *is_local)
{
    // Only the server SIC name is tested; the client name plays no part.
    if (missing(info, is_local, "sic_conn_info_is_local_sic_name: NULL info or is_local"))
        return SIC_CONN_INFO_NULL;
    *is_local = sic_is_local_sic_name(info->server_sic_name);
    return 0;
}
