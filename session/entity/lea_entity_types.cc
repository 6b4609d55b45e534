/*
 * Defines the descriptors of the client and server LEA entity types, both named "lea", with their
 * type ids and handler tag lists; every other descriptor field starts zeroed.
 */
#include "session/entity/lea_entity_types.h"

// The -1 ends each list for type_slot, and a tag's position is its hook slot: 0x10403 fills
// type_hooks[2].
const int32_t lea_client_tags[] = {0x10401, 0x10402, 0x10403, 0x10404, 0x10405, 0x10406,
                                   0x10407, 0x10408, 0x10409, 0x1040a, -1};
const int32_t lea_server_tags[] = {0x10501, 0x10502, 0x10503, 0x10504, 0x10505, 0x10506, 0x10507, -1};

// The code slots stay empty until the LEA layer fills them.
static _NexalEntityType lea_client = {.type_id = LEA_CLIENT_TYPE_ID, .name = "lea", .tags = lea_client_tags};
static _NexalEntityType lea_server = {.type_id = LEA_SERVER_TYPE_ID, .name = "lea", .tags = lea_server_tags};

_NexalEntityType *const LEA_CLIENT = &lea_client;
_NexalEntityType *const LEA_SERVER = &lea_server;
