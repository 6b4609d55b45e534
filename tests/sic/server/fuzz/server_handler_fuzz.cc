// Runs the server handshake against arbitrary client bytes over a socket
// pair. Whatever the client sends, the connection handler hears exactly
// once, and a recorded SIC error is a handshake (101-149) or method
// (300-329) number.
//   byte 0: bit 0 log server
#include <arpa/inet.h>

#include <cstdlib>

#include "sic/fuzz_handshake_support.h"
#include "sic/fuzz_loop_support.h"
#include "sic/server/sic_server.h"

static const char *own_name(void *)
{
    return "cn=server,o=x";
}

static SicHandle *fuzz_handle()
{
    static SicHandle *handle = fuzz_none_deny_handle(own_name, PM_INBOUND);
    return handle;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    FuzzReport report;
    SicServer *server = sic_server_create_no_bind_ctx(fuzz_handle(), fuzz_env(), fuzz_report_app, &report, 0);
    if (!server)
        std::abort();
    if (data[0] & 1)
        sic_server_set_log_server(server);
    int sv[2];
    fuzz_pair(sv);
    sic_server_attach_new_conn(sv[0], server);
    fuzz_feed(sv[1], std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    bool told = fuzz_turn_until([&] { return report.calls > 0; });
    // Let the teardown run, and any second report show.
    for (int i = 0; i < 3; i++)
        T_event_mainloop_iter(fuzz_env());
    close(sv[1]);
    sic_server_destroy(server);
    fuzz_check_report(report, told, "connection handler");
    return 0;
}
