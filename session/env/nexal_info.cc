/*
 * Implements the information store: a NexalInfo wraps one fwset tree, and nested objects form the
 * key paths. The variable-argument calls collect their strings into an array and pass it to the
 * path functions. Those functions check the store and the string count before walking the tree.
 * The whole store can also be replaced from text or written out as text through the sio functions.
 */
#include "session/env/nexal_info.h"

#include <cstdlib>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "base/set/sio.h"
#include "session/env/internal/nexal_info_path.h"
#include "session/env/nexal_errno.h"

// A null name makes an unnamed list instead of a named object; either way the set gets a "type"
// attribute and, when a parent is given, is inserted into it.
fwset *nexal_obj_create(fwset *parent, const char *name, const char *type)
{
    fwset *set = name ? fwobj_new(name) : fwobj_newlist();
    if (!set)
        return nullptr;
    fwobj_put(set, "type", type);
    if (parent)
        fwobj_insert(parent, set);
    return set;
}

NexalInfo *nexal_info_init()
{
    // calloc zeroes the record; if the set cannot be made, the record is freed, so no half-built
    // store is returned.
    NexalInfo *info = static_cast<NexalInfo *>(calloc(1, sizeof(NexalInfo)));
    if (!info) {
        TD_DEBUG_LINE(0, "nexal_info_init: Unable to allocate info struct.");
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return nullptr;
    }
    info->type = NEXAL_INFO_SET;
    info->set = nexal_obj_create(nullptr, nullptr, "nexal_info");
    if (!info->set) {
        TD_DEBUG_LINE(0, "nexal_info_init: Unable to create set");
        free(info);
        return nullptr;
    }
    return info;
}

void nexal_info_destroy(NexalInfo *info)
{
    if (!info)
        return;
    if (info->type != NEXAL_INFO_SET)
        error(0, 0, "unknown info-type to destroy %d", info->type);
    if (info->set)
        fwobj_destroy(info->set);
    free(info);
}

void nexal__set_path(fwset *set, const char *const *strings, int n)
{
    // Each key step asks fwobj_getobj to create what is missing; for example, the strings a, b, c
    // with n 3 walk a and then b, and put c under b.
    for (int i = 0; i < n - 1; i++)
        set = fwobj_getobj(set, strings[i], 1);
    fwobj_put(set, nullptr, strings[n - 1]);
}

// 0 when the object can be used with paths; else the debug line and code.
static int check_info(NexalInfo *info, const char *op)
{
    if (!info || !info->set) {
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    if (info->type != NEXAL_INFO_SET) {
        TD_DEBUG_LINE(0, "BAD info type %d in %s", info->type, op);
        nexal_set_errno(NEXAL_ERR_INFO);
        return -1;
    }
    return 0;
}

// A string count n (-1: too many) is usable when it lies in min .. the maximum.
static bool count_ok(int n, int min, const char *who)
{
    // Setting needs at least one string (the value), while getting allows zero keys and then reads
    // the root set itself; a count of -1 fails the lower bound and is reported as too many.
    if (n >= min && n <= NEXAL_INFO_MAX_STRINGS)
        return true;
    if (n < 0 || n > NEXAL_INFO_MAX_STRINGS)
        TD_DEBUG_LINE(0, "%s: more than %d strings", who, NEXAL_INFO_MAX_STRINGS);
    else
        TD_DEBUG_LINE(0, "%s: no strings", who);
    nexal_set_errno(NEXAL_ERR_BAD_ATTR);
    return false;
}

int nexal__info_set_path(NexalInfo *info, const char *const *strings, int n, const char *who)
{
    if (check_info(info, "set") != 0 || !count_ok(n, 1, who))
        return -1;
    nexal__set_path(info->set, strings, n);
    return 0;
}

const char *nexal__info_get_path(NexalInfo *info, const char *const *keys, int n, const char *who)
{
    if (check_info(info, "get") != 0 || !count_ok(n, 0, who))
        return nullptr;
    fwset *set = info->set;
    for (int i = 0; i < n; i++) {
        // The look-up passes 0 as the create flag, so a missing key ends the walk with null
        // instead of adding objects.
        set = fwobj_getobj(set, keys[i], 0);
        if (!set) {
            TD_DEBUG_LINE(0, "Could not find info for ...%s...", keys[i]);
            return nullptr;
        }
    }
    const char *value = fwobj_name(set);
    // An empty name counts as no value, the same as a missing one.
    return value && *value ? value : nullptr;
}

int nexal__collect_strings(va_list ap, const char **out, int max)
{
    int n = 0;
    // The argument list must end with a null pointer, since nothing else stops this loop.
    while (const char *s = va_arg(ap, const char *)) {
        // Returns -1 at the first string beyond max without reading on to the null, so the array
        // never holds more than max entries.
        if (n == max)
            return -1;
        out[n++] = s;
    }
    return n;
}

int nexal_info_set(NexalInfo *info, ...)
{
    const char *strings[NEXAL_INFO_MAX_STRINGS];
    va_list ap;
    va_start(ap, info);
    int n = nexal__collect_strings(ap, strings, NEXAL_INFO_MAX_STRINGS);
    va_end(ap);
    return nexal__info_set_path(info, strings, n, "nexal_info_set");
}

const char *nexal_info_get(NexalInfo *info, ...)
{
    const char *keys[NEXAL_INFO_MAX_STRINGS];
    va_list ap;
    va_start(ap, info);
    int n = nexal__collect_strings(ap, keys, NEXAL_INFO_MAX_STRINGS);
    va_end(ap);
    return nexal__info_get_path(info, keys, n, "nexal_info_get");
}

int nexal_str2info(const char *text, NexalInfo *info)
{
    if (!info) {
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // Null or empty text empties the store: the set is destroyed, left null, and 0 is returned;
    // the path calls then fail with errno 4.
    if (!text || !*text) {
        if (info->set)
            fwobj_destroy(info->set);
        info->set = nullptr;
        return 0;
    }
    if (info->type != NEXAL_INFO_SET) {
        TD_DEBUG_LINE(0, "Unknown info type %d in str2info", info->type);
        return -1;
    }
    // The old set is destroyed before parsing, so text that sio_sread rejects leaves the store
    // with no set and errno 17.
    if (info->set)
        fwobj_destroy(info->set);
    info->set = sio_sread(text);
    if (!info->set) {
        nexal_set_errno(NEXAL_ERR_INFO);
        return -1;
    }
    return 0;
}

char *nexal_info2str(NexalInfo *info, char *buf, int size)
{
    // A static one-byte buffer, zero because it is static, gives an empty string when the store is
    // empty and no usable buffer was passed.
    static char empty_text[1];
    if (!info || !info->set) {
        if (!buf || size < 1)
            return empty_text;
        buf[0] = '\0';
        return buf;
    }
    if (info->type != NEXAL_INFO_SET) {
        TD_DEBUG_LINE(0, "Unknown info type %d in info2str", info->type);
        return nullptr;
    }
    return sio_swrite(buf, size, info->set);
}
