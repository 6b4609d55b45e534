/*
 * Answers whether the process runs in QRD mode or in user mode, and lets callers override the
 * version that versioned product keys use. Each answer is worked out once and cached in a
 * file-local int, where -1 means not yet known. A context other than the global one answers 1
 * without reading the registry. prodis__reset_caches and hv_not_override_usermode put the state
 * back to its start.
 */
#include <cstdlib>
#include <cstring>

#include "runtime/os/os_vs_ctx.h"
#include "runtime/product/hvprodis.h"
#include "runtime/product/internal/hvprodis_key.h"
#include "runtime/registry/hvxreg.h"

namespace {
int qrd_cache = -1;
int usermode_cache = -1;
int usermode_override;
} // namespace

// 1 when the mode value of the versioned firewall key is present (a number
// must not be 0).
static int mode_flag(const char *name)
{
    char buf[256];
    int type = prodis__read(HVPRODIS_GetRegQm1Path(), name, 1, buf, sizeof buf);
    if (type < 0)
        return 0;
    if (type == HVXREG_DWORD) {
        int32_t number;
        memcpy(&number, buf, sizeof number);
        return number != 0;
    }
    return 1;
}

int hv_is_qrd()
{
    if (qrd_cache < 0)
        qrd_cache = hv_get_current_ctx_id() != HV_GLOBAL_CTX_ID ? 1 : mode_flag("QRD");
    return qrd_cache;
}

int hv_is_usermode()
{
    // A nonzero override skips the cache: 1 yields 0, and any other value yields 1.
    if (usermode_override != 0)
        return usermode_override == 1 ? 0 : 1;
    if (usermode_cache < 0)
        usermode_cache = hv_get_current_ctx_id() != HV_GLOBAL_CTX_ID ? 1 : mode_flag("Usermode");
    return usermode_cache;
}

void hv_override_usermode()
{
    usermode_override = 1;
}

void hv_override_kernelmode()
{
    usermode_override = -1;
}

void hv_not_override_usermode()
{
    usermode_override = 0;
    prodis__reset_cursors();
}

const char *HVPRODIS_GetOverideVersion()
{
    return getenv("OVER_WRITE_CURRENT_VER");
}

int HVPRODIS_OverideCurrentVersion(const char *version)
{
    // Separators are refused here, just as prodis__version would refuse them on every read.
    if (version == nullptr || strpbrk(version, "\\/") != nullptr)
        return -1;
    return setenv("OVER_WRITE_CURRENT_VER", version, 1);
}

void prodis__reset_caches()
{
    qrd_cache = -1;
    usermode_cache = -1;
    usermode_override = 0;
    prodis__reset_cursors();
}
