/*
 * Accessors for the record the secure channel fills about an incoming authenticated connection.
 * Create gives a zeroed record, and the setters store owned copies of the two SIC names. The
 * getters return the stored pointers without copying them, and destroy frees both names along with
 * the record. Every function that takes a record logs a null one and sets NEXAL_ERR_NULL_ARG.
 */
#include "session/comm/nexal_conn_info.h"

#include <cstdlib>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/env/nexal_errno.h"

// Returns true when info is null, after logging line and setting NEXAL_ERR_NULL_ARG; returns false
// without touching errno otherwise.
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
    // A fresh record from calloc holds fd 0 until the caller stores one.
    return null_info(info, "sic_conn_info_get_fd: NULL info") ? -1 : info->fd;
}

char *nexal_conn_info_get_client_sic_name(NexalConnInfo *info)
{
    // The pointer stays owned by the record, so it is valid only until the next set or destroy.
    return null_info(info, "nexal_conn_info_get_client_sic_name: NULL arg") ? nullptr : info->client_sic_name;
}

char *nexal_conn_info_get_server_sic_name(NexalConnInfo *info)
{
    return null_info(info, "nexal_conn_info_get_server_sic_name: NULL arg") ? nullptr : info->server_sic_name;
}

// Replaces *slot with a copy of name; who names the setter in the lines.
static int set_name(NexalConnInfo *info, char **slot, const char *name, const char *who)
{
    if (!info) {
        TD_DEBUG_LINE(0, "%s: NULL info", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    char *copy = nullptr;
    // The copy is made before the old name is freed, so a failed strdup leaves the stored name as
    // it was; a null name stores null and so clears it.
    if (name && !(copy = strdup(name))) {
        TD_DEBUG_LINE(0, "%s: failed to allocate memory", who);
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return -1;
    }
    free(*slot);
    *slot = copy;
    return 0;
}

int nexal_conn_info_set_client_sic_name(NexalConnInfo *info, const char *name)
{
    // The slot's address is taken only for a non-null info; set_name then reports the null record
    // before it reads the slot.
    return set_name(info, info ? &info->client_sic_name : nullptr, name,
                    "nexal_conn_info_set_client_sic_name");
}

int nexal_conn_info_set_server_sic_name(NexalConnInfo *info, const char *name)
{
    return set_name(info, info ? &info->server_sic_name : nullptr, name,
                    "nexal_conn_info_set_server_sic_name");
}

void nexal_conn_info_destroy(NexalConnInfo *info)
{
    if (null_info(info, "nexal_conn_info_destroy: NULL info"))
        return;
    // The record owns both names, so they are freed before it; a null name is passed to free as it
    // stands.
    free(info->client_sic_name);
    free(info->server_sic_name);
    free(info);
}
