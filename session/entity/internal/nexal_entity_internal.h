// Helpers shared by the entity sources.
#pragma once

struct _NexalEntity;
struct _NexalEnv;

// The authentication type of a configuration text, or -1 for an unknown one.
int nexal__auth_type_from_text(const char *text);
// Applies the entity's configuration keys (looked up under its name); 0 or -1.
int nexal__config_entity(_NexalEntity *entity);
// The handler of the application event that a listening entity with
// in-memory connections registers.
int mem_comm_event_handler(_NexalEnv *env, int event_id, void *data, void *entity);
