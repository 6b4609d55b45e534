#include "session/comm/nexal_conn_info.h"

#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/env/nexal_errno.h"

static bool null_info(const NexalConnInfo *info, const char *line)
{
    if (info)
        return false;
    TD_DEBUG_LINE(0, "%s", line);
    nexal_set_errno(NEXAL_ERR_NULL_ARG);
    return true;
}

NexalConnInfo *nexal_conn_info_create()
{
    auto *info = static_cast<NexalConnInfo *>(calloc(1, sizeof(NexalConnInfo)));
    if (!info) {
        TD_DEBUG_LINE(0, "nexal_conn_info_create: Failed to allocate info");
        nexal_set_errno(NEXAL_ERR_MALLOC);
    }
    return info;
}

int nexal_conn_info_get_fd(NexalConnInfo *info)
{
    return null_info(info, "sic_conn_info_get_fd: NULL info") ? -1 : info->fd;
}

char *nexal_conn_info_get_client_sic_name(NexalConnInfo *info)
{
    return null_info(info, "nexal_conn_info_get_client_sic_name: NULL arg") ? nullptr : info->client_sic_name;
}

char *nexal_conn_info_get_server_sic_name(NexalConnInfo *info)
{
    return null_info(info, "nexal_conn_info_get_server_sic_name: NULL arg") ? nullptr : info->server_sic_name;
}

void nexal_conn_info_destroy(NexalConnInfo *info)
{
    if (null_info(info, "nexal_conn_info_destroy: NULL info"))
        return;
    free(info->client_sic_name);
    free(info->server_sic_name);
    free(info);
}
