// The process-wide choice of wait back end, its report, and the opening of
// every back end with each environment.
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include "base/debug/debug.h"
#include "runtime/loop/internal/events_backend.h"
#include "runtime/loop/internal/events_log.h"

// The back ends, the default first.
static const T_event_backend *const g_backends[] = {&T_event__backend_select, &T_event__backend_epoll};
static constexpr size_t T_BACKEND_COUNT = sizeof g_backends / sizeof g_backends[0];

// Process-wide: fixed once the first wait or the first registration has
// reported it.
static const T_event_backend *g_backend = g_backends[0];
static int g_mode_reported;

const T_event_backend *T_event__backend_get()
{
    return g_backend;
}

void T_event_epoll_report()
{
    if (g_mode_reported)
        return;
    g_mode_reported = 1;
    T_EVENT_TOPIC(0, g_backend == &T_event__backend_select
                         ? "T_event_epoll_report: EPOLL API disabled; SELECT is used"
                         : "T_event_epoll_report: EPOLL API enabled");
}

void T_event__backend_reset()
{
    g_backend = g_backends[0];
    g_mode_reported = 0;
}

int T_env_enable_epoll(int flag)
{
    if (g_mode_reported) {
        T_EVENT_TOPIC(0, "T_env_enable_epoll: Can't enable or disable epoll - T-event is already working!");
        return 0;
    }
    g_backend = flag ? &T_event__backend_epoll : &T_event__backend_select;
    return 1;
}

// EPOLL_DISABLE=FALSE, or EPOLL_DISABLE_<application>=FALSE with the dots of
// the application name turned into underscores, asks for epoll.
void T_event__backend_choose()
{
    if (g_backend != &T_event__backend_select)
        return;
    const char *value = getenv("EPOLL_DISABLE");
    if (value && strcasecmp(value, "FALSE") == 0) {
        g_backend = &T_event__backend_epoll;
        return;
    }
    const char *app = GetApplicationName();
    if (!app)
        return;
    char name[256];
    // Both names are cut at 255 characters.
    if (snprintf(name, sizeof name, "%s", app) < 0)
        return;
    for (char *c = name; *c; c++)
        if (*c == '.')
            *c = '_';
    char var[256];
    if (snprintf(var, sizeof var, "%s_%s", "EPOLL_DISABLE", name) < 0)
        return;
    value = getenv(var);
    if (value && strcasecmp(value, "FALSE") == 0)
        g_backend = &T_event__backend_epoll;
}

int T_event__backends_open(fwd_env *env)
{
    for (size_t i = 0; i < T_BACKEND_COUNT; i++) {
        int rc = g_backends[i]->open(env);
        if (rc < 0) {
            while (i-- > 0)
                g_backends[i]->close(env);
            return -1;
        }
        if (rc > 0) {
            g_backend = g_backends[0];
            g_mode_reported = 1;
        }
    }
    return 0;
}

void T_event__backends_close(fwd_env *env)
{
    for (const T_event_backend *backend : g_backends)
        backend->close(env);
}
