// Resolution of a rulebase: attribute and field names to attribute ids, in
// place, and symbolic values to concrete ones, into a new rulebase that
// shares whatever did not change.
#pragma once

#include "lea/filter/nexal_filter.h"

// Gives the attribute id of a name: 0 on success (an id of -1 leaves the
// name unresolved, to be tried again later), anything else on failure.
typedef int (*nexal_filter_name_resolver)(const char *name, int *id, void *context);

// Gives the values a symbolic text stands for: 0 on success, with an array
// from malloc of count values from nexal_value_ex_create, which resolution
// releases.
typedef int (*nexal_filter_value_resolver)(const char *text, int *count, nexal_value_ex ***values);

int nexal_filter_rulebase_resolve_fields(nexal_filter_rulebase *rulebase, nexal_filter_name_resolver resolver,
                                         void *context);

// resolvers: one entry per value type, 0 to 39; only the entries of the
// text types 32 to 36 are used, and a null entry leaves its values as
// they are. *resolved receives a rulebase holding a reference for the
// caller: the given one when it has nothing to resolve.
int nexal_filter_rulebase_resolve_values(nexal_filter_rulebase *rulebase, nexal_filter_rulebase **resolved,
                                         const nexal_filter_value_resolver *resolvers);
