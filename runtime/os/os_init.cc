/*
 * Runs the start-up steps of the operating-system layer once per process through pthread_once.
 * Either the constructor of a static object before main or the first call of a service such as
 * purify_is_running triggers them, whichever comes first.
 */
#include "runtime/os/os_init.h"

#include <pthread.h>

#include <cstdlib>

#include "runtime/os/affinity.h"
#include "runtime/os/internal/os_startup.h"
#include "runtime/os/internal/rt_debug.h"
#include "runtime/os/os_process.h"
#include "runtime/os/os_vs_ctx.h"

static pthread_once_t startup_once = PTHREAD_ONCE_INIT;
static int check_leaks;

// The last step of the hook: reads HV_CHECK_LEAKS.
static void _init_hv_check_leaks()
{
    if (getenv("HV_CHECK_LEAKS") == nullptr)
        return;
    RT_ERROR(0, "_init_hv_check_leaks: HV_CHECK_LEAKS mechanism is on");
    check_leaks = 1;
}

// These steps must not call back into hv_os__startup, as hv_get_current_ctx_id and
// purify_is_running do, because a nested pthread_once on the same control never returns.
static void run_startup()
{
    hv_get_process_unique_id();
    _init_vs_env();
    hv_set_process_vs_affinity(0);
    _init_hv_check_leaks();
}

void hv_os__startup()
{
    pthread_once(&startup_once, run_startup);
}

int purify_is_running()
{
    // Start-up runs first, so check_leaks reflects HV_CHECK_LEAKS even when this is called before
    // the static object is built.
    hv_os__startup();
    return check_leaks;
}

namespace {
struct OsInit {
    OsInit() { hv_os__startup(); }
};
} // namespace

static OsInit _os_init;
