// Local filtering: an application filters the records of a client session
// on the client itself, with a rulebase converted into its own form. The
// application gives three functions; the library resolves the rulebase's
// attribute names against the session's attribute dictionary (again each
// time a new one arrives), has the converter build the application's form,
// and from then on hands every record, as a generic record, to the hook
// before the record handler sees it.
#pragma once

struct _NexalSession;
struct nexalrecord;
struct nexal_filter_rulebase;

// What the application's functions return when they worked.
constexpr int LEA_FILTER_EXT_SUCCESS = 0;

// Filters one record: sets *result null to drop it, or to the record to
// deliver (the one given, its field statuses changed, or another one).
typedef int (*lea_filter_ext_hook)(void *local_rulebase, nexalrecord *record, nexalrecord **result);
// Releases the application's form of a rulebase.
typedef void (*lea_filter_ext_destructor)(void *local_rulebase);
// Builds the application's form of a rulebase into *local_rulebase.
typedef int (*lea_filter_ext_converter)(nexal_filter_rulebase *rulebase, void **local_rulebase);

// Stores the three functions; the hook is required. 0 or -1.
int lea_filter_ext_filtering_hook_define(_NexalSession *session, lea_filter_ext_hook hook,
                                         lea_filter_ext_destructor destructor,
                                         lea_filter_ext_converter converter);
// 0 when a hook is defined, 1 when none is.
int lea_filter_ext_filtering_hook_exists(_NexalSession *session);
// Installs the rulebase as the session's local filter, releasing the one
// installed before; null turns local filtering off. The session keeps a
// reference to the rulebase. 0, or -1 when it cannot be converted.
int lea_filter_ext_rulebase_local_set(_NexalSession *session, nexal_filter_rulebase *rulebase);
// Resolves the rulebase's names again and rebuilds the application's
// form; 0 or -1.
int lea_filter_do_rulebase_resolve_and_set(_NexalSession *session, nexal_filter_rulebase *rulebase);
