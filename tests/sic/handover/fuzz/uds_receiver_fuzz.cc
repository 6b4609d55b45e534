// Feeds arbitrary datagrams, each with the server end of a TCP connection,
// to a receiver's hand-over handler over a socket pair; the client end then
// ends its output. A connection the handler took is reported to the application
// exactly once, and every descriptor of the input is closed again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sic/fuzz_loop_support.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/handover/internal/hvsicdemux_fd_message.h"
#include "sic/handover/sic_handover.h"
#include "sic/methods/sic_methods.h"
#include "sic/policy/pm_rules.h"

namespace {

int reports;

int on_app(FwConn *, void *, int)
{
    reports++;
    return 0;
}

const char *own_name(void *)
{
    return "cn=server,o=x";
}

// A receiver of handed-over connections that listens nowhere: the handler
// is called directly on the socket pair.
SicServer *fuzz_receiver()
{
    static SicServer *server = nullptr;
    if (!server) {
        SicHandle *handle = sic_init(own_name, nullptr, nullptr, nullptr, 0, nullptr);
        sic_add_auth_handler(handle, "none", auth_none_srv_handler, auth_none_clnt_handler, nullptr, nullptr);
        const char *methods[] = {"none"};
        PMmatch_pattern_t *pattern = PM_match_pattern_init("ANY", "ANY", PM_INBOUND, "ANY", "ANY");
        PM_policy_add_rule(sic_get_policy(handle), pattern, 1, methods, PM_RULE_LAST, nullptr);
        PM_match_pattern_free(pattern);
        server = sic_server_create_no_bind_ctx(handle, fuzz_env(), on_app, nullptr, 0);
        if (!server)
            std::abort();
        server->demux_mode = HVSICDEMUX_RECEIVER;
    }
    return server;
}

// The listening socket the TCP connections are made on, and its address.
int listener(sockaddr_in *addr)
{
    static int fd = -1;
    static sockaddr_in sin = {};
    if (fd < 0) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        if (bind(fd, reinterpret_cast<sockaddr *>(&sin), len) < 0 || listen(fd, 4) < 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len) < 0)
            std::abort();
    }
    *addr = sin;
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > SIC_HVSICDEMUX_MSG_MAX)
        return 0;
    SicServer *server = fuzz_receiver();
    sockaddr_in addr;
    const int lfd = listener(&addr);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, sv) < 0)
        std::abort();
    const int on = 1;
    setsockopt(sv[1], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    if (fuzz_connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0)
        std::abort();
    const int tcp = fuzz_accept(lfd);
    if (tcp < 0)
        std::abort();
    hvsicdemux__send_with_fd(sv[0], nullptr, 0, tcp, data, size, MSG_DONTWAIT);
    close(tcp);

    reports = 0;
    const int refs = server->refcount;
    sic_server_hvsicdemux_uds_handler(sv[1], server);
    const bool taken = server->refcount > refs;
    // The connection ends on the end of the client's output, if not before.
    shutdown(client, SHUT_WR);
    if (!fuzz_turn_until([&] { return server->refcount == refs; })) {
        fprintf(stderr, "the handed-over connection never ended\n");
        std::abort();
    }
    if (reports != (taken ? 1 : 0)) {
        fprintf(stderr, "the application heard %d times\n", reports);
        std::abort();
    }
    close(client);
    // Every descriptor of this input is closed again: the next one reuses
    // the lowest number.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe > tcp)
        std::abort();
    close(probe);
    close(sv[0]);
    close(sv[1]);
    return 0;
}
