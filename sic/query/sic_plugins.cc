// The name conversion plug-ins of a SIC handle.
#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/query/internal/query_internal.h"
#include "sic/query/sic_policy_query.h"

// Copies text into out, cut to size.
static void copy_out(const char *text, char *out, int size)
{
    // size must be at least 1, as sicnames_conversion_plugins checks; e.g. size 257 keeps at most
    // 256 characters and the NUL.
    strncpy(out, text, static_cast<size_t>(size) - 1);
    out[size - 1] = '\0';
}

static int call_handlers_list(lst_t *plugins, FwConn *conn, const char *other, const char *name, char *out,
                              int size)
{
    // Plug-ins run in list order, and the first that converts wins; an entry without a function is
    // skipped.
    for (lst_node_t *node = lst_first(plugins); node; node = lst_next(node)) {
        auto *plugin = static_cast<SicNameConvPlugin *>(lst_data(node));
        if (!plugin || !plugin->func)
            continue;
        int rc = plugin->func(conn, other, name, out, size, plugin->user);
        if (rc == 0) {
            // The terminator is forced in case the plug-in filled the whole buffer.
            out[size - 1] = '\0';
            TD_DEBUG_LINE(0, "call_handlers_list: conversion success.");
            return 0;
        }
        if (rc == 1)
            TD_DEBUG_LINE(0, "call_handlers_list: no conversion.");
        // A fatal error stops the search and fails the conversion; 1 and any other value go on to
        // the next plug-in.
        if (rc == 2) {
            TD_DEBUG_LINE(0, "call_handlers_list: fatal error.");
            return -1;
        }
    }
    TD_DEBUG_LINE(0, "call_handlers_list: no conversion done, set %s as sic name", name);
    // When no plug-in converts, the name is used as its own SIC name.
    copy_out(name, out, size);
    return 0;
}

int sicnames_conversion_plugins(SicHandle *handle, FwConn *conn, const char *other, const char *name,
                                char *out, int size)
{
    if (!handle || !name || !out || size < 1)
        return -1;
    return call_handlers_list(handle->plugins, conn, other, name, out, size);
}

lst_node_t *sicnames_conversion_plugins_add(SicHandle *handle, SicNameConvFunc func, void *user)
{
    if (!handle)
        return nullptr;
    auto *plugin = static_cast<SicNameConvPlugin *>(malloc(sizeof(SicNameConvPlugin)));
    if (!plugin) {
        TD_DEBUG_LINE(0, "sicnames_conversion_plugins_add: could not allocate mem.");
        return nullptr;
    }
    *plugin = SicNameConvPlugin{func, user};
    if (!lst_insert(handle->plugins, plugin)) {
        TD_DEBUG_LINE(0, "sicnames_conversion_plugins_add: could not add element to list.");
        // On a failed insert the record is freed so nothing is left behind.
        free(plugin);
        return nullptr;
    }
    return lst_first(handle->plugins);
}

bool sic__convert_peer_name(SicHandle *handle, FwConn *conn, const char *other, const char *name, char *out)
{
    // The length check makes the strcpy below fit: at most 256 characters plus the NUL in the
    // 257-byte buffer.
    if (!name || strlen(name) >= SIC_QUERY_NAME_SIZE)
        return false;
    if (sic_is_local_sic_name(name)) {
        strcpy(out, name);
        return true;
    }
    return sicnames_conversion_plugins(handle, conn, other, name, out, SIC_QUERY_NAME_SIZE) == 0;
}
