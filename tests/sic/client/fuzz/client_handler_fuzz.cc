// Runs the client handshake against arbitrary server bytes over a socket
// pair. Whatever the server sends, the application hears exactly once, and
// a recorded SIC error is a handshake (101-149) or method (300-329) number.
//   byte 0: bit 0 log mode
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sic/client/internal/sic_client_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/fuzz_loop_support.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_methods.h"
#include "sic/policy/pm_rules.h"

namespace {

struct Report {
    int calls = 0;
    int error = 0;
};

int on_app(FwConn *conn, void *opaque, int)
{
    Report *r = static_cast<Report *>(opaque);
    r->calls++;
    r->error = sic_errno(conn);
    return 0;
}

SicHandle *fuzz_handle()
{
    static SicHandle *handle = nullptr;
    if (!handle) {
        handle = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        sic_add_auth_handler(handle, "none", auth_none_srv_handler, auth_none_clnt_handler, nullptr, nullptr);
        sic_add_auth_handler(handle, "deny", auth_deny_srv_handler, auth_deny_clnt_handler, nullptr, nullptr);
        const char *methods[] = {"none", "deny"};
        PMmatch_pattern_t *pattern = PM_match_pattern_init("ANY", "ANY", PM_OUTBOUND, "ANY", "ANY");
        PM_policy_add_rule(sic_get_policy(handle), pattern, 2, methods, PM_RULE_LAST, nullptr);
        PM_match_pattern_free(pattern);
    }
    return handle;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_env();
    Report report;
    auto *record = static_cast<SicClientConn *>(calloc(1, sizeof(SicClientConn)));
    record->handle = fuzz_handle();
    record->policy = sic_get_policy(record->handle);
    strcpy(record->own_name, "local_sic_name");
    strcpy(record->wanted, "local_sic_name");
    record->service = strdup("lea");
    record->app_handler = on_app;
    record->app_opaque = &report;
    record->log_mode = data[0] & 1;
    record->demux_mode = 1;
    xaddr_from_addr(htonl(INADDR_LOOPBACK), &record->server_addr);

    int sv[2];
    fuzz_pair(sv);
    FwConn *conn = fwasync_new_conn_e(fuzz_env(), sv[0]);
    if (!conn)
        std::abort();
    conn->handler = sic_client_connected;
    // The connect's completion, as the run-time calls it.
    if (sic_client_connected(conn, record, 0) < 0)
        fwasync_end_conn(conn);
    else
        fwasync_set_events(conn);
    fuzz_feed(sv[1], std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    bool told = fuzz_turn_until([&] { return report.calls > 0; });
    // Let the teardown run, and any second report show.
    for (int i = 0; i < 3; i++)
        T_event_mainloop_iter(fuzz_env());
    close(sv[1]);
    if (!told || report.calls != 1) {
        fprintf(stderr, "the application heard %d times\n", report.calls);
        std::abort();
    }
    if (report.error != 0 && !(report.error >= 101 && report.error <= 149) &&
        !(report.error >= 300 && report.error <= 329)) {
        fprintf(stderr, "unexpected SIC error %d\n", report.error);
        std::abort();
    }
    return 0;
}
