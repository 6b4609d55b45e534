// What the policy queries of the secure channel share.
#pragma once

#include <cstdint>

#include "sic/handle/sic_handle.h"
#include "sic/policy/pm_query.h"

// Room for a peer's name after conversion: a SIC name and its NUL.
constexpr int SIC_QUERY_NAME_SIZE = 257;

// Copies of the method names into a new array; 0, or -1 for a method
// without a name or with one over 256 characters, or no memory.
int convert_to_str_array(int count, PMmethod_t **methods, char ***names);
// The name converted through the plug-ins into out (size
// SIC_QUERY_NAME_SIZE), or copied as it is when it is a local SIC name;
// false on a fatal plug-in error or a name that does not fit.
bool sic__convert_peer_name(SicHandle *handle, FwConn *conn, const char *other, const char *name, char *out);
// The answer's methods that the handle's table holds, as copies of their
// names in a new array with their count; frees the answer. 0 or -1.
int sic__answer_names(SicHandle *handle, int count, PMmethod_t **answer, int *n_names, char ***names);
// Chooses from the own answer the first method the server offered and
// gives its method-table name; frees the answer. None when there is none.
const char *sic__choose(SicHandle *handle, int count, PMmethod_t **answer, int n_offered, char **offered,
                        const char *who);
