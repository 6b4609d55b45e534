// The policy file: read into a policy, written from one, and the policy
// printed to the debug log.
#pragma once

struct _PMpolicy_t;

// Reads a policy file into the policy; a code. A read that fails keeps
// what the lines before the failure added.
int PM_policy_read(_PMpolicy_t *policy, const char *path);
// Writes the policy as a policy file; 0, 3 or 9.
int PM_policy_save(_PMpolicy_t *policy, const char *path);
// Logs the groups, the service table and the rules when the policy's debug
// level (PM_DEBUG_LEVEL, else 3 with the debug topic "PM") is above 2.
void PM_policy_print(_PMpolicy_t *policy);
