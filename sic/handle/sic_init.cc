// Creation and destruction of a SIC handle, and its own SIC name.
#include <cstdlib>
#include <new>
#include <string>

#include "base/debug/debug_gate.h"
#include "runtime/net/local_addr.h"
#include "sic/handle/sic_handle.h"
#include "sic/policy/pm_file.h"

// The name of an identity that has none of its own.
static const char *local_name(void *)
{
    return SIC_LOCAL_SIC_NAME;
}

// Fills a new policy as the handle's creation asks; false after the line
// that tells why.
static bool fill_policy(_PMpolicy_t *policy, SicMyNameFunc my_name, const char *policy_path,
                        PMnetobj_ctx_func_t netobj, const char *const *host_groups, int count, void *user)
{
    if (policy_path && PM_policy_read(policy, policy_path) != PM_OK) {
        TD_DEBUG_LINE(0, "sic_init: PM_policy_read failed");
        return false;
    }
    if (netobj && PM_policy_set_netobj_func_ctx(policy, netobj) != PM_OK) {
        TD_DEBUG_LINE(0, "sic_init: PM_policy_set_netobj_func failed");
        return false;
    }
    if (host_groups && count > 0 && PM_set_external_host_groups(policy, count, host_groups) != PM_OK) {
        TD_DEBUG_LINE(0, "sic_init: PM_set_external_host_groups failed");
        return false;
    }
    if (PM_policy_set_local_names(policy, SIC_LOCAL_SIC_NAME) != PM_OK) {
        TD_DEBUG_LINE(0, "sic_init: failed to set my local sic name in policy ");
        return false;
    }
    const char *addr = is_virtual_local_address() ? get_local_address() : "127.0.0.1";
    if (PM_policy_set_local_names(policy, addr) != PM_OK) {
        TD_DEBUG_LINE(0, "sic_init: failed to set my addr %s in policy ", addr);
        return false;
    }
    if (!my_name) {
        TD_DEBUG_LINE(0, "sic_init: my sic name is unknown");
        return true;
    }
    const char *name = my_name(user);
    if (sic_is_empty_sic_name(name))
        return true;
    // In quotes: a DN stays one name.
    std::string quoted = std::string("\"") + name + "\"";
    if (PM_policy_set_local_names(policy, quoted.c_str()) != PM_OK) {
        TD_DEBUG_LINE(0, "sic_init: failed to set my sic name in policy");
        return false;
    }
    if (PM_apply_default_dn(policy, name) != PM_OK) {
        TD_DEBUG_LINE(0, "sic_init: failed to set the default dn in policy");
        return false;
    }
    return true;
}

SicHandle *sic_init_ctx(SicMyNameFunc my_name, const char *policy_path, PMnetobj_ctx_func_t netobj,
                        const char *const *host_groups, int count, void *user)
{
    _PMpolicy_t *policy = PM_policy_create("sic_policy");
    if (!policy) {
        TD_DEBUG_LINE(0, "sic_init: Failed to create sic policy");
        return nullptr;
    }
    if (!fill_policy(policy, my_name, policy_path, netobj, host_groups, count, user)) {
        PM_policy_destroy(policy);
        return nullptr;
    }
    auto *handle = static_cast<SicHandle *>(calloc(1, sizeof(SicHandle)));
    if (!handle) {
        TD_DEBUG_LINE(0, "sic_init: could not allocate memory for handle.");
        PM_policy_destroy(policy);
        return nullptr;
    }
    handle->plugins = lst_create_destr(free);
    if (!handle->plugins) {
        TD_DEBUG_LINE(0, "sic_init: could not create poicy conversion plugins list.");
        PM_policy_destroy(policy);
        free(handle);
        return nullptr;
    }
    handle->policy = policy;
    handle->my_name = my_name ? my_name : local_name;
    handle->user = user;
    new (&handle->refs) std::atomic<int>(1);
    return handle;
}

SicHandle *sic_init(SicMyNameFunc my_name, const char *policy_path, PMnetobj_ctx_func_t netobj,
                    const char *const *host_groups, int count, void *user)
{
    return sic_init_ctx(my_name, policy_path, netobj, host_groups, count, user);
}

SicHandle *sic_handle_hold(SicHandle *handle)
{
    // Taking a reference needs no ordering: the taker reaches a live handle
    // already, through a reference of its own or the server it serves for.
    if (handle)
        handle->refs.fetch_add(1, std::memory_order_relaxed);
    return handle;
}

void sic_destroy(SicHandle *handle)
{
    if (!handle)
        return;
    // The datum is the owner's and goes with it; a handshake still holding
    // the handle must not reach it through the name callback.
    handle->user = nullptr;
    sic_handle_release(handle);
}

void sic_handle_release(SicHandle *handle)
{
    // The release orders this holder's use of the handle before the freeing
    // that another thread's last release may run.
    if (!handle || handle->refs.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    PM_policy_destroy(handle->policy);
    lst_destroy(handle->plugins);
    if (handle->attached && handle->attached_destr) {
        handle->attached_destr(handle->attached);
        handle->attached = nullptr;
    }
    free(handle);
}

_PMpolicy_t *sic_get_policy(SicHandle *handle)
{
    return handle ? handle->policy : nullptr;
}

lst_t *policy_conversion_plugins(SicHandle *handle)
{
    return handle ? handle->plugins : nullptr;
}

const char *sic_get_my_sic_name(SicHandle *handle)
{
    return handle && handle->my_name ? handle->my_name(handle->user) : nullptr;
}

int sic_set_my_sic_name(SicHandle *handle, SicMyNameFunc my_name)
{
    if (!handle || !my_name)
        return -1;
    const char *name = my_name(handle->user);
    if (!name || PM_policy_set_local_names(handle->policy, name) != PM_OK) {
        TD_DEBUG_LINE(0, "sic_init: failed to set my sic name in policy");
        return -1;
    }
    if (PM_apply_default_dn(handle->policy, name) != PM_OK) {
        TD_DEBUG_LINE(0, "sic_init: failed to set the default dn in policy");
        return -1;
    }
    handle->my_name = my_name;
    return 0;
}

int sic_set_policy_groups(SicHandle *handle, const char *const *host_groups, int count)
{
    if (!handle)
        return -1;
    if (!host_groups || count <= 0)
        return 0;
    if (PM_set_external_host_groups(handle->policy, count, host_groups) != PM_OK) {
        TD_DEBUG_LINE(0, "sic_init: PM_set_external_host_groups failed");
        return -1;
    }
    return 0;
}
