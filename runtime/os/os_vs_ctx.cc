/*
 * Tracks the virtual-system context of the process and rewrites the product directories to match
 * it. A context is the number after "CTX/CTX" in FWDIR and HVDIR. _init_vs_env reads it from both
 * at start-up. hv_set_vs_env moves to another context by rewriting both variables in the
 * environment and then applying the number through SkSetProcVR. hv_get_current_ctx_id runs the
 * start-up hook first, so even its first call reports the context the environment named.
 */
#include "runtime/os/os_vs_ctx.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/net/sockets.h"
#include "runtime/os/internal/os_root.h"
#include "runtime/os/internal/os_startup.h"
#include "runtime/os/internal/rt_debug.h"

static const char kCtxMark[] = "CTX/CTX";

// Starts as the global context and changes only after SkSetProcVR accepts a new one.
static std::atomic<uint32_t> current_ctx{HV_GLOBAL_CTX_ID};
static int vrf_support = -1;

// Assignments handed to putenv; they stay in the environment, so they are
// static and rewritten in place on every call.
static char fwdir_env[1024];
static char hvdir_env[1024];

int hv_os_vrf_support()
{
    // Probed once under the proc root and cached; a later change of the root is not seen.
    if (vrf_support < 0) {
        std::string path = std::string(hv__proc_root()) + "/self/vrf";
        vrf_support = access(path.c_str(), F_OK) == 0 ? 1 : 0;
    }
    return vrf_support;
}

uint32_t hv_get_current_ctx_id()
{
    hv_os__startup();
    return current_ctx.load(std::memory_order_relaxed);
}

int hv_set_current_ctx(uint32_t ctx)
{
    // The cached number changes only when SkSetProcVR returns 0.
    if (SkSetProcVR(ctx) != 0)
        return -1;
    current_ctx.store(ctx, std::memory_order_relaxed);
    return 0;
}

int change_base_dir_according_to_ctx(char *out, int size, const char *base, uint32_t ctx)
{
    static const char fn[] = "change_base_dir_according_to_ctx";
    if (size < 0 || out == nullptr) {
        RT_DEBUG(0, "%s: invalid argument - new_base_dir", fn);
        return -1;
    }
    if (base == nullptr) {
        RT_DEBUG(0, "%s: null base dir name ", fn);
        return -1;
    }
    size_t len = strlen(base);
    // The copy needs room for its terminator, so a size of 0 is always refused.
    if (len >= static_cast<size_t>(size)) {
        RT_DEBUG(0,
                 "%s: buffers size too short, source buffer size is %d, destination buffer size is %d bytes ",
                 fn, static_cast<int>(len), size);
        return -1;
    }
    memcpy(out, base, len + 1);
    char *mark = strstr(out, kCtxMark);
    // A path that begins with the mark has nothing before it to keep, so it is refused.
    if (mark == out) {
        RT_DEBUG(0, "%s: invalid directory provided - %s", fn, base);
        return -1;
    }
    if (mark != nullptr)
        mark[-1] = '\0';
    if (ctx == HV_GLOBAL_CTX_ID)
        return 0;
    size_t used = strlen(out);
    // %.5u pads to at least five digits. Context 7 on "/opt/x" gives "/opt/x/CTX/CTX00007", and
    // context 123456 keeps all six digits.
    int n = snprintf(out + used, static_cast<size_t>(size) - used, "%c%s%.5u", '/', kCtxMark, ctx);
    // On overflow, the appended part is removed again, leaving the bare base in out.
    if (n < 0 || static_cast<size_t>(n) >= static_cast<size_t>(size) - used) {
        out[used] = '\0';
        RT_DEBUG(0, "%s: failed to add/change %s in %s for vs %u", fn, kCtxMark, base, ctx);
        return -1;
    }
    return 0;
}

int hv_set_vs_env(uint32_t ctx)
{
    static const char fn[] = "hv_set_vs_env";
    // If the process is already in that context, the environment is left as it is.
    if (ctx == hv_get_current_ctx_id())
        return 0;
    const char *hvdir = getenv("HVDIR");
    if (hvdir == nullptr) {
        RT_DEBUG(0, "%s, failed to get HVDIR from environment", fn);
        return -1;
    }
    const char *fwdir = getenv("FWDIR");
    if (fwdir == nullptr) {
        RT_DEBUG(0, "%s, failed to get FWDIR from environment", fn);
        return -1;
    }
    char new_fwdir[1024], new_hvdir[1024];
    if (change_base_dir_according_to_ctx(new_fwdir, sizeof(new_fwdir), fwdir, ctx) != 0) {
        RT_DEBUG(0, "%s: failed to create FWDIR path for ctx %u", fn, ctx);
        return -1;
    }
    if (change_base_dir_according_to_ctx(new_hvdir, sizeof(new_hvdir), hvdir, ctx) != 0) {
        RT_DEBUG(0, "%s: failed to create HVDIR path for ctx %u", fn, ctx);
        return -1;
    }
    // Both assignments are built aside first, so a failure leaves the
    // environment as it was.
    char fw_assign[sizeof(fwdir_env)], hv_assign[sizeof(hvdir_env)];
    int n = snprintf(fw_assign, sizeof(fw_assign), "%s=%s", "FWDIR", new_fwdir);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(fw_assign)) {
        RT_DEBUG(0, "%s: failed to create new FWDIR env", fn);
        return -1;
    }
    n = snprintf(hv_assign, sizeof(hv_assign), "%s=%s", "HVDIR", new_hvdir);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(hv_assign)) {
        RT_DEBUG(0, "%s: failed to create new HVDIR env", fn);
        return -1;
    }
    memcpy(fwdir_env, fw_assign, sizeof(fw_assign));
    memcpy(hvdir_env, hv_assign, sizeof(hv_assign));
    if (putenv(fwdir_env) != 0 || putenv(hvdir_env) != 0) {
        RT_DEBUG(-1, "%s: failed to update env with new FWDIR (%s) / HVDIR (%s)", fn, new_fwdir, new_hvdir);
        return -1;
    }
    // The context is applied only after both variables hold the new paths.
    if (hv_set_current_ctx(ctx) != 0) {
        RT_DEBUG(0, "%s: failed to set current ctx to vsid %u", fn, ctx);
        return -1;
    }
    return 0;
}

void _init_vs_env()
{
    static const char fn[] = "_init_vs_env";
    const char *hvdir = getenv("HVDIR");
    const char *fwdir = getenv("FWDIR");
    if (hvdir == nullptr || fwdir == nullptr)
        return;
    const char *hv_mark = strstr(hvdir, kCtxMark);
    const char *fw_mark = strstr(fwdir, kCtxMark);
    if (hv_mark == nullptr && fw_mark == nullptr)
        return;
    // Both variables must carry the mark, or neither may; exactly one is a mismatch. error with
    // status 1 ends the process, so the return after it is not reached.
    if (hv_mark == nullptr || fw_mark == nullptr) {
        error(1, 0, "%s: mismatch between FWDIR (%s) and HVDIR (%s) CTX\n", fn, fwdir, hvdir);
        return;
    }
    unsigned hv_ctx = 0, fw_ctx = 0;
    // The number must follow the mark directly: ".../CTX/CTX00004" gives 4.
    if (sscanf(hv_mark + strlen(kCtxMark), "%u", &hv_ctx) != 1)
        error(1, 0, "%s: bad HVDIR (%s) format.\n", fn, hvdir);
    if (sscanf(fw_mark + strlen(kCtxMark), "%u", &fw_ctx) != 1)
        error(1, 0, "%s: bad FWDIR (%s) format.\n", fn, fwdir);
    if (fw_ctx != hv_ctx) {
        error(1, 0, "%s: mismatch between fwdir ctxid (%u) and hvdir ctxid (%u)\n", fn, fw_ctx, hv_ctx);
    }
    // A marked directory must name a context other than the global one, 0.
    if (fw_ctx == HV_GLOBAL_CTX_ID)
        error(1, 0, "%s: ctxid (%u) is HV_GLOBAL_CTX_ID!\n", fn, fw_ctx);
    // Applies the context directly rather than through hv_get_current_ctx_id, which would re-enter
    // the start-up hook that is still running.
    if (hv_set_current_ctx(fw_ctx) != 0)
        error(1, 0, "%s: failed to move set context %d\n", fn, static_cast<int>(fw_ctx));
}
