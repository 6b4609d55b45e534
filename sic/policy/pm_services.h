// The policy's service table: 16-bit service numbers and their names,
// kept sorted by name.
#pragma once

#include <cstdint>

struct _PMpolicy_t;

// The number of a service (exact, case-sensitive name), 0 when unknown.
uint16_t PM_service_get_num(_PMpolicy_t *policy, const char *name);
// The name of a service number, none when unknown.
const char *PM_service_get_name(_PMpolicy_t *policy, uint16_t number);
// Enters a service; 0, 9 for a number outside 1 to 65535 or no name, 2.
int PM_policy_add_srv_map(_PMpolicy_t *policy, const char *name, int number);
// Enters the members ("name=number") of every service mapping group.
int PM_policy_update_service_table(_PMpolicy_t *policy);
