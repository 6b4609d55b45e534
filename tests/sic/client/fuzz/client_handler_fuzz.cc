// Runs the client handshake against arbitrary server bytes over a socket
// pair. Whatever the server sends, the application hears exactly once, and
// a recorded SIC error is a handshake (101-149) or method (300-329) number.
//   byte 0: bit 0 log mode
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "sic/client/internal/sic_client_internal.h"
#include "sic/fuzz_handshake_support.h"
#include "sic/fuzz_loop_support.h"

static SicHandle *fuzz_handle()
{
    static SicHandle *handle = fuzz_none_deny_handle(nullptr, PM_OUTBOUND);
    return handle;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_env();
    FuzzReport report;
    auto *record = static_cast<SicClientConn *>(calloc(1, sizeof(SicClientConn)));
    record->handle = sic_handle_hold(fuzz_handle()); // the record lets go of it when freed
    record->policy = sic_get_policy(record->handle);
    strcpy(record->own_name, "local_sic_name");
    strcpy(record->wanted, "local_sic_name");
    record->service = strdup("lea");
    record->app_handler = fuzz_report_app;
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
    fuzz_check_report(report, told, "application");
    return 0;
}
