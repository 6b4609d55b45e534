// Runs the server handshake against arbitrary client bytes over a socket
// pair. Whatever the client sends, the connection handler hears exactly
// once, and a recorded SIC error is a handshake (101-149) or method
// (300-329) number.
//   byte 0: bit 0 log server
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>

#include "sic/conn/sic_conn_status.h"
#include "sic/fuzz_loop_support.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_methods.h"
#include "sic/policy/pm_rules.h"
#include "sic/server/sic_server.h"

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

const char *own_name(void *)
{
    return "cn=server,o=x";
}

SicHandle *fuzz_handle()
{
    static SicHandle *handle = nullptr;
    if (!handle) {
        handle = sic_init(own_name, nullptr, nullptr, nullptr, 0, nullptr);
        sic_add_auth_handler(handle, "none", auth_none_srv_handler, auth_none_clnt_handler, nullptr, nullptr);
        sic_add_auth_handler(handle, "deny", auth_deny_srv_handler, auth_deny_clnt_handler, nullptr, nullptr);
        const char *methods[] = {"none", "deny"};
        PMmatch_pattern_t *pattern = PM_match_pattern_init("ANY", "ANY", PM_INBOUND, "ANY", "ANY");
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
    Report report;
    SicServer *server = sic_server_create_no_bind_ctx(fuzz_handle(), fuzz_env(), on_app, &report, 0);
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
    if (!told || report.calls != 1) {
        fprintf(stderr, "the connection handler heard %d times\n", report.calls);
        std::abort();
    }
    if (report.error != 0 && !(report.error >= 101 && report.error <= 149) &&
        !(report.error >= 300 && report.error <= 329)) {
        fprintf(stderr, "unexpected SIC error %d\n", report.error);
        std::abort();
    }
    return 0;
}
