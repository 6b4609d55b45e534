/*
 * Keeps a handle's authentication handlers in a fixed array of at most SIC_MAX_AUTH_HANDLERS
 * entries, filled in order by sic_add_auth_handler; nothing in this file removes an entry. Each
 * entry pairs a unique name with a server handler, a client handler and their opaques. Lookups by
 * name scan the filled part in order with strcmp. The getters accept a null handle or slot and
 * return 0 or null, while the setters write through the slot they are given. free_methods_array
 * frees a separate array of method names.
 */
#include "sic/handle/sic_auth_table.h"

#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/methods/sic_method_table.h"

int sic_add_auth_handler(SicHandle *handle, const char *name, FwConnHandler server, FwConnHandler client,
                         void *server_opaque, void *client_opaque)
{
    if (!handle || !name)
        return -1;
    // A full table refuses the new handler instead of growing.
    if (handle->auth_handlers_num >= SIC_MAX_AUTH_HANDLERS) {
        TD_DEBUG_LINE(0, "sic_add_auth_handler: max auth handlers num exceeded");
        return -1;
    }
    // The policy's marker that a local peer may skip authentication is
    // checked by the peer's address, never by a handler.
    if (sic_method_by_address(name))
        return -1;
    // Names stay unique, so each lookup by name finds at most one entry.
    if (sic_get_auth_handler(handle, name)) {
        TD_DEBUG_LINE(0, "sic_add_auth_handler: auth handler %s already exists", name);
        return -1;
    }
    // The new entry starts with no save-opaque callback; sic_set_auth_handler_save_opaque sets it
    // later.
    handle->auth_handlers[handle->auth_handlers_num++] =
        SicAuthHandler{name, server, client, server_opaque, client_opaque, nullptr};
    return 0;
}

SicAuthHandler *sic_get_auth_handler(SicHandle *handle, const char *name)
{
    if (!handle || !name)
        return nullptr;
    for (int i = 0; i < handle->auth_handlers_num; ++i)
        if (strcmp(handle->auth_handlers[i].name, name) == 0)
            return &handle->auth_handlers[i];
    return nullptr;
}

// A null handle and a table with no entries both count as empty, and both log a line.
static bool empty_table(SicHandle *handle)
{
    if (handle && handle->auth_handlers_num > 0)
        return false;
    TD_DEBUG_LINE(0, "auth_handlers is not initialized");
    return true;
}

const char *sic_check_if_auth_exist(SicHandle *handle, const char *name)
{
    if (empty_table(handle))
        return nullptr;
    SicAuthHandler *slot = sic_get_auth_handler(handle, name);
    return slot ? slot->name : nullptr;
}

int sic_get_auth_handler_opaque(SicHandle *handle, const char *name, void **server_opaque,
                                void **client_opaque)
{
    SicAuthHandler *slot = empty_table(handle) ? nullptr : sic_get_auth_handler(handle, name);
    if (server_opaque)
        *server_opaque = slot ? slot->server_opaque : nullptr;
    if (client_opaque)
        *client_opaque = slot ? slot->client_opaque : nullptr;
    // The result tells only whether the table has entries: an unknown name in a filled table
    // returns 0 with both outputs null.
    return handle && handle->auth_handlers_num > 0 ? 0 : -1;
}

void sic_set_auth_handler_opaque(SicHandle *handle, const char *name, void *server_opaque,
                                 void *client_opaque)
{
    SicAuthHandler *slot = empty_table(handle) ? nullptr : sic_get_auth_handler(handle, name);
    // An unknown name or an empty table changes nothing.
    if (!slot)
        return;
    slot->server_opaque = server_opaque;
    slot->client_opaque = client_opaque;
}

int sic_get_auth_handlers_num(SicHandle *handle)
{
    return handle ? handle->auth_handlers_num : 0;
}

SicAuthHandler *sic_get_auth_handler_by_index(SicHandle *handle, int i)
{
    if (!handle || i < 0 || i >= handle->auth_handlers_num)
        return nullptr;
    return &handle->auth_handlers[i];
}

const char *sic_get_auth_handler_name(SicAuthHandler *slot)
{
    return slot ? slot->name : nullptr;
}

FwConnHandler sic_get_auth_handler_server(SicAuthHandler *slot)
{
    return slot ? slot->server : nullptr;
}

FwConnHandler sic_get_auth_handler_client(SicAuthHandler *slot)
{
    return slot ? slot->client : nullptr;
}

void *sic_get_auth_handler_server_opaque(SicAuthHandler *slot)
{
    return slot ? slot->server_opaque : nullptr;
}

void *sic_get_auth_handler_client_opaque(SicAuthHandler *slot)
{
    return slot ? slot->client_opaque : nullptr;
}

// These setters need a non-null slot, such as one returned by sic_get_auth_handler_by_index.
void sic_set_auth_handler_name(SicAuthHandler *slot, const char *name)
{
    slot->name = name;
}

void sic_set_auth_handler_server(SicAuthHandler *slot, FwConnHandler server)
{
    slot->server = server;
}

void sic_set_auth_handler_client(SicAuthHandler *slot, FwConnHandler client)
{
    slot->client = client;
}

void sic_set_auth_handler_server_opaque(SicAuthHandler *slot, void *opaque)
{
    slot->server_opaque = opaque;
}

void sic_set_auth_handler_client_opaque(SicAuthHandler *slot, void *opaque)
{
    slot->client_opaque = opaque;
}

void sic_set_auth_handler_save_opaque(SicAuthHandler *slot, SicSaveOpaqueFunc save_opaque)
{
    slot->save_opaque = save_opaque;
}

void free_methods_array(char **methods, int count)
{
    if (!methods)
        return;
    // Frees at most count names, stopping at the first null, then frees the array. With count 3
    // and methods[1] null, only methods[0] and the array are freed.
    for (int i = 0; i < count && methods[i]; ++i)
        free(methods[i]);
    free(methods);
}
