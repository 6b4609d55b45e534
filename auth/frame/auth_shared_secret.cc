// The step reasons of the shared-secret methods that the put-key tool
// mends.
#include "auth/frame/auth_shared_secret.h"

#include <arpa/inet.h>

#include <string>

#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sic_method_table.h"
#include "sic/peer/fwpeer.h"
#include "sic/putkey/sic_setfile.h"

// A peer may announce up to 1024 addresses: the reason names the first few,
// so that what to do still fits on the line.
constexpr int kNamedAddresses = 4;

void auth_say_peer_not_in_files(FwConn *conn, const SicSetFile *keys, const char *method)
{
    const SicMethodRow *row = sic_method_row(method);
    const char *putkey_method = row && row->putkey_method ? row->putkey_method : method;
    const char *file = keys && keys->path ? keys->path : "the keys file";
    // The addresses the record was looked up by, as sic_fwa1_peername takes
    // them: the IPv4 ones, in the peer's order.
    std::string first, named;
    int count = 0;
    const int n = conn ? getFwPeer_naddrs(conn->sic_peer) : 0;
    for (int i = 0; i < n; i++) {
        inx_addr_hvt addr;
        char text[INET_ADDRSTRLEN];
        if (get_peer_addr_ex(conn->sic_peer, i, &addr) != 0 || addr.type != XADDR_IPV4 ||
            !inet_ntop(AF_INET, addr.bytes, text, sizeof text))
            continue;
        if (count == 0)
            first = text;
        if (count < kNamedAddresses)
            named += (count > 0 ? ", " : "") + std::string(text);
        count++;
    }
    if (count == 0) {
        sic_set_step_reason(conn, "the peer has no IPv4 address to look up in %s", file);
        return;
    }
    if (count > kNamedAddresses)
        named += " and " + std::to_string(count - kNamedAddresses) + " more";
    sic_set_step_reason(conn,
                        "no password for the peer's address%s %s in %s: put the one the peer was given for "
                        "this end with nexal_putkey --method %s --peer %s",
                        count > 1 ? "es" : "", named.c_str(), file, putkey_method, first.c_str());
}
