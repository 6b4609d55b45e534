// Method lists of the policy queries: filtered by the method table, and
// turned into names and back.
#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_method_table.h"
#include "sic/peer/fwpeer.h"
#include "sic/query/internal/query_internal.h"

// Keeps, in order, the methods the handle's table holds other than the one
// checked by address, freeing the others; the new count.
static int filter_method_array(SicHandle *handle, int count, PMmethod_t **methods)
{
    // Compaction in place: each kept record moves down to the next free slot, so order holds; e.g.
    // [A, local_ipcheck, B] with no handler for B gives [A] and 1.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const char *name = PM_method_get_name(methods[i]);
        // The by-address method is dropped here because fwd_localservice judges it by its own
        // check rather than as a method to run.
        if (name && !sic_method_by_address(name) && sic_get_auth_handler(handle, name)) {
            methods[kept++] = methods[i];
            continue;
        }
        TD_DEBUG_LINE(0, "filter_method_array: auth method %s not initialized, remove it from query result.",
                      name ? name : "(null)");
        PM_method_free(methods[i]);
    }
    return kept;
}

int convert_to_str_array(int count, PMmethod_t **methods, char ***names)
{
    // One slot more than count and zeroed, so the array ends in a null and a failure part way
    // leaves the rest null for free_methods_array.
    auto **array = static_cast<char **>(calloc(static_cast<size_t>(count) + 1, sizeof(char *)));
    if (!array) {
        TD_DEBUG_LINE(0, "convert_to_str_array: could not allocate mem.");
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const char *name = PM_method_get_name(methods[i]);
        if (!name) {
            TD_DEBUG_LINE(0, "convert_to_str_array: auth method name is NULL.");
        } else if (strlen(name) > FWPEER_SICNAME_MAX) {
            TD_DEBUG_LINE(0, "convert_to_str_array: auth method name is too long %s", name);
        } else if (!(array[i] = strdup(name))) {
            TD_DEBUG_LINE(0, "convert_to_str_array: could not allocate mem.");
        }
        // Each of the three failures leaves array[i] null; the copies made so far are freed and
        // names is left untouched.
        if (!array[i]) {
            free_methods_array(array, count);
            return -1;
        }
    }
    *names = array;
    return 0;
}

// One method record per name, into a new array; 0 or -1.
static int build_methods_array(int count, char **names, PMmethod_t ***methods)
{
    auto **array = static_cast<PMmethod_t **>(calloc(static_cast<size_t>(count) + 1, sizeof(PMmethod_t *)));
    if (!array) {
        TD_DEBUG_LINE(0, "build_methods_array: could not allocate mem.");
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // Without names no record can be made, so any count above 0 fails; count 0 gives an empty
        // array.
        array[i] = names ? PM_method_init(names[i]) : nullptr;
        if (!array[i]) {
            TD_DEBUG_LINE(0, "build_methods_array: could not initialize method.");
            // Only the i records already made are freed.
            PM_method_array_free(i, array);
            return -1;
        }
    }
    *methods = array;
    return 0;
}

int sic__answer_names(SicHandle *handle, int count, PMmethod_t **answer, int *n_names, char ***names)
{
    // Filtering first means only runnable methods become names; the records are freed after the
    // copy whatever its result.
    count = filter_method_array(handle, count, answer);
    int rc = convert_to_str_array(count, answer, names);
    PM_method_array_free(count, answer);
    if (rc != 0)
        return -1;
    *n_names = count;
    return 0;
}

const char *sic__choose(SicHandle *handle, int count, PMmethod_t **answer, int n_offered, char **offered,
                        const char *who)
{
    count = filter_method_array(handle, count, answer);
    PMmethod_t **offered_methods = nullptr;
    // The server's offer becomes records so PM_method_choose can compare both sides.
    if (build_methods_array(n_offered, offered, &offered_methods) != 0) {
        TD_DEBUG_LINE(0, "%s: could not build methods array", who);
        PM_method_array_free(count, answer);
        return nullptr;
    }
    // The chosen record is freed on its own below, apart from both arrays.
    PMmethod_t *chosen = PM_method_choose(count, answer, n_offered, offered_methods);
    PM_method_array_free(count, answer);
    PM_method_array_free(n_offered, offered_methods);
    if (!chosen) {
        TD_DEBUG_LINE(0, "%s: choose failed.", who);
        return nullptr;
    }
    // The name is looked up in the handle's table before the record is freed.
    const char *name = sic_check_if_auth_exist(handle, PM_method_get_name(chosen));
    PM_method_free(chosen);
    return name;
}
