// The two LEA entity types. Their descriptors live here with their type ids,
// name and handler tags, so that LEA entities can be made; the LEA layer
// fills in its code with nexal_init_entity_type on the same descriptors.
#pragma once

#include "session/entity/nexal_entity_type.h"

constexpr int32_t LEA_CLIENT_TYPE_ID = 4;
constexpr int32_t LEA_SERVER_TYPE_ID = 5;

// Handler tags 0x10401 to 0x1040a of the client, 0x10501 to 0x10507 of the
// server, each list ended by -1.
extern const int32_t lea_client_tags[];
extern const int32_t lea_server_tags[];

extern _NexalEntityType *const LEA_CLIENT;
extern _NexalEntityType *const LEA_SERVER;
