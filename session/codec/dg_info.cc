// The information item: the object's type, then (unless the type is 0) its
// attribute set in text form as a string item.
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "session/codec/internal/dg_internal.h"
#include "session/env/nexal_errno.h"

// The type that goes on the wire: 0 for a null object or one without a set.
static int wire_type(const NexalInfo *info)
{
    return info && info->set ? info->type : 0;
}

// The set's text in the writer's per-thread buffer, or null when it cannot
// be written.
static const char *set_text(fwset *set)
{
    return sio_swrite(nullptr, 0, set);
}

int dg_add_info(_NexalDatagram *dg, const NexalInfo *info)
{
    int type = wire_type(info);
    if (dg_add_int(dg, type) < 0)
        return -1;
    if (type == 0)
        return 0;
    const char *text = set_text(info->set);
    if (!text) {
        TD_DEBUG_LINE(0, "dg_add_info: cannot write the set of type %d as text", type);
        nexal_set_errno(NEXAL_ERR_INFO);
        return -1;
    }
    return dg_add_str(dg, text);
}

int dg_get_info(_NexalDatagram *dg, NexalInfo *info)
{
    int32_t type;
    if (dg_get_int(dg, &type) < 0)
        return -1;
    if (type == 0)
        return 0;
    const char *text = dg_get_str(dg);
    if (!text)
        return -1;
    if (!info)
        return 0;
    if (type != info->type) {
        TD_DEBUG_LINE(0, "Bad info types: %d %d\n", type, info->type);
        nexal_set_errno(NEXAL_ERR_INFO);
        return -1;
    }
    return nexal_str2info(text, info);
}

int dg_sizeof_info(const NexalInfo *info)
{
    if (wire_type(info) == 0)
        return dg_sizeof_int();
    const char *text = set_text(info->set);
    return text ? dg_sizeof_int() + dg_sizeof_str(text) : -1;
}
