// A client session for the fuzz targets, made by hand as in the client's
// tests, with checks of what the client hands out.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lea/client/internal/lea_client_state.h"
#include "lea/client/lea_client.h"
#include "lea/client/lea_dict.h"
#include "session/comm/nexal_comm_record.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity_record.h"
#include "session/session/nexal_session_record.h"

inline void check(bool ok)
{
    if (!ok)
        abort();
}

struct FuzzClient {
    FuzzClient()
    {
        entity.type = LEA_CLIENT;
        comm.entity = &entity;
        session.comm = &comm;
        session.id = 1;
        check(lea_client_session_creator(&session) == 0);
    }
    ~FuzzClient() { lea_client_session_deletor(&session); }
    lea_client_state *state() { return lea__client_state(&session); }

    _NexalEntity entity{};
    _NexalComm comm{};
    _NexalSession session{};
};

// Every field of a delivered record has a name or none, a text or none, and
// the permutation points each attribute at a field that carries it.
inline void check_record(_NexalSession *session, const lea_record_type *record, const int32_t *perm)
{
    lea_client_state *state = lea__client_state(session);
    check(record->count >= 0 && (record->count == 0 || record->fields));
    for (int32_t i = 0; i < record->count; ++i) {
        const lea_record_field &f = record->fields[i];
        if (f.value_type == 14 || (f.value_type >= 18 && f.value_type <= 23))
            check(f.value.text != nullptr);
        if (f.value_type == 24)
            check(f.value.uuid != nullptr);
        const char *name = lea_attr_name(session, f.attr_id);
        check(!name || strlen(name) < static_cast<size_t>(1) << 31);
        const char *text = lea_resolve_field(session, f);
        check(!text || strlen(text) < LEA_TEXT_BUFFER_SIZE);
    }
    if (!perm)
        return;
    for (int32_t a = 0; a < state->attr_count; ++a) {
        check(perm[a] >= -1 && perm[a] < record->count);
        check(perm[a] == -1 || record->fields[perm[a]].attr_id == a);
    }
    check(perm[state->attr_count] == -2);
}
