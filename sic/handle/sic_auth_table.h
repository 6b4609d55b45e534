// The table of authentication methods of a SIC handle: methods are only
// added, in order, and looked up by exact name.
#pragma once

#include "sic/handle/sic_handle.h"

// 0, or -1 for no handle or name, a full table, the reserved name
// "local_ipcheck" or a name already in the table (the first slot stays).
int sic_add_auth_handler(SicHandle *handle, const char *name, FwConnHandler server, FwConnHandler client,
                         void *server_opaque, void *client_opaque);
// The slot of that name, or null.
SicAuthHandler *sic_get_auth_handler(SicHandle *handle, const char *name);
// The slot's name pointer, or null.
const char *sic_check_if_auth_exist(SicHandle *handle, const char *name);
// 0 with both definitions of the named method (null when it is not
// there); -1 with both null on an empty table.
int sic_get_auth_handler_opaque(SicHandle *handle, const char *name, void **server_opaque,
                                void **client_opaque);
void sic_set_auth_handler_opaque(SicHandle *handle, const char *name, void *server_opaque,
                                 void *client_opaque);
int sic_get_auth_handlers_num(SicHandle *handle);
SicAuthHandler *sic_get_auth_handler_by_index(SicHandle *handle, int i);

// Fields of a slot; 0 for a null slot.
const char *sic_get_auth_handler_name(SicAuthHandler *slot);
FwConnHandler sic_get_auth_handler_server(SicAuthHandler *slot);
FwConnHandler sic_get_auth_handler_client(SicAuthHandler *slot);
void *sic_get_auth_handler_server_opaque(SicAuthHandler *slot);
void *sic_get_auth_handler_client_opaque(SicAuthHandler *slot);
// Setters of a slot's fields; the slot must be given.
void sic_set_auth_handler_name(SicAuthHandler *slot, const char *name);
void sic_set_auth_handler_server(SicAuthHandler *slot, FwConnHandler server);
void sic_set_auth_handler_client(SicAuthHandler *slot, FwConnHandler client);
void sic_set_auth_handler_server_opaque(SicAuthHandler *slot, void *opaque);
void sic_set_auth_handler_client_opaque(SicAuthHandler *slot, void *opaque);
void sic_set_auth_handler_save_opaque(SicAuthHandler *slot, SicSaveOpaqueFunc save_opaque);

// Frees the texts of an array of method names up to the first null (at
// most count), then the array.
void free_methods_array(char **methods, int count);
