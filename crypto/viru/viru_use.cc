// Whether the offload daemon may be used: decided once per process, then
// switched on and off by usage.
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "crypto/fips/fips.h"
#include "crypto/viru/internal/viru_int.h"
#include "crypto/viru/viru.h"
#include "runtime/product/hvfile.h"

namespace {
// -1 undecided, then 0 or 1. Read without a lock; the one decision is
// made under decide_mutex, since it reads the registry and the file system,
// which pool workers asking at once must not do side by side.
std::mutex decide_mutex;
std::atomic<int> usage_enabled{0};
std::atomic<int> daemon_possible{-1};
std::atomic<int> os_64bit{-1};
std::atomic<int> response_timeout_ms{0};
// A daemon that answers nothing this long is given up for software.
constexpr int default_response_timeout_ms = 5000;

int is_os_64bit()
{
    int known = os_64bit.load();
    if (known >= 0)
        return known;
    utsname u;
    int is64 = 0;
    if (uname(&u) != 0)
        VIRU_DEBUG("%s: uname failed", "is_os_64bit");
    else
        is64 = strcmp(u.machine, "x86_64") == 0;
    os_64bit.store(is64);
    return is64;
}

bool forced()
{
    const char *value = getenv("VIRU_FORCE");
    if (!value || !*value)
        return false;
    char *end = nullptr;
    long n = strtol(value, &end, 10);
    return *end == '\0' && n == 1;
}

int decide()
{
    char path[512];
    // The absence of the daemon is the usual case, so the steps write debug
    // lines only.
    if (IsFIPS140() || !is_os_64bit() || viru__zodar_path(path, sizeof path) != 0 ||
        access(path, F_OK) != 0 || hvfile_exists("conf", "viru_disable", nullptr))
        return 0;
    if (forced())
        usage_enabled.store(1);
    VIRU_DEBUG("%s: zodar process can be used", "viru_should_use");
    return 1;
}
} // namespace

int viru__zodar_path(char *buf, size_t size)
{
    if (!rozizeru_filename("bin", "zodar", buf, size)) {
        VIRU_DEBUG("%s: rozizeru_filename failed", "get_zodar_path");
        return -1;
    }
    return 0;
}

int viru_should_use()
{
    int possible = daemon_possible.load();
    if (possible < 0) {
        std::lock_guard<std::mutex> hold(decide_mutex);
        possible = daemon_possible.load();
        if (possible < 0) {
            possible = decide();
            daemon_possible.store(possible);
        }
    }
    return usage_enabled.load() && possible;
}

void viru_enable_usage()
{
    usage_enabled.store(1);
}

void viru_stop_usage()
{
    usage_enabled.store(0);
}

void viru__forget()
{
    usage_enabled.store(0);
    daemon_possible.store(-1);
    os_64bit.store(-1);
}

void viru__set_response_timeout(int ms)
{
    response_timeout_ms.store(ms);
}

int viru__response_timeout()
{
    int ms = response_timeout_ms.load();
    return ms > 0 ? ms : default_response_timeout_ms;
}
