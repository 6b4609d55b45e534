// The address exchange of old peers.
#include "sic/names/sic_exchange_names.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "base/debug/debug_gate.h"
#include "base/util/byte_reader.h"
#include "runtime/net/local_ifaddrs.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/internal/sic_reader.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/conn/sic_errors.h"
#include "sic/methods/internal/sic_method_states.h"
#include "sic/peer/fwpeer.h"

#define NAMES_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// States of the handler.
enum : int {
    NAMES_SEND = 0,
    NAMES_COUNT = 1,
    NAMES_ASK_COUNT = 2,
    NAMES_ADDRS = 3,
};

// The fixed own address, network order; 0 when unset.
uint32_t my_fixed_addr;

// The opaque: the flag that has only 127.0.0.2 sent, or null.
using NamesRow = SicMethodStateRow<const int>;

} // namespace

int sic_set_my_name(uint32_t addr)
{
    my_fixed_addr = addr;
    return 0;
}

static int names_fail(FwConn *conn, const char *text)
{
    sic_set_errno(conn, SIC_ERR_EXCHANGE_NAMES, "%s", text);
    return -1;
}

// Sends the own addresses in the form of the connection's version.
static int send_own_addrs(FwConn *conn, const int *dont_send)
{
    uint32_t one;
    const uint32_t *addrs = &one;
    int count = 1;
    if (dont_send && *dont_send) {
        one = htonl(0x7F000002);
    } else if (my_fixed_addr) {
        one = my_fixed_addr;
    } else {
        addrs = fw_ipaddrs_c(&count);
        if (!addrs || count < 1) {
            NAMES_DEBUG("exchange_names_handler: %d: could not get my interfaces", conn->fd);
            return names_fail(conn, "Exchange names: could not get my interfaces");
        }
    }
    if (conn->sic_version > SIC_NAMES_SINGLE_MAX) {
        if (fwasync_conn_send_buf(conn, addrs, count * 4) < 0) {
            NAMES_DEBUG("exchange_names_handler: %d: could not send my names buffer", conn->fd);
            return names_fail(conn, "Exchange names: could not send my names buffer");
        }
        return 1;
    }
    if (fwasync_conn_send(conn, addrs, 4) < 0) {
        NAMES_DEBUG("exchange_names_handler: %d: could not send my IP address to peer", conn->fd);
        return names_fail(conn, "Exchange names: could not send my IP address to peer");
    }
    return 1;
}

// Stores count IPv4 addresses (network order, 4 bytes each) as the peer
// record's address list.
static int save_peer_addrs(FwConn *conn, const unsigned char *bytes, int count)
{
    auto *list = static_cast<inx_addr_hvt *>(calloc(size_t(count), sizeof(inx_addr_hvt)));
    if (!list) {
        NAMES_DEBUG("exchange_names_handler: %d: could not allocate mem.", conn->fd);
        return names_fail(conn, "Exchange names: could not get peer's ips");
    }
    // Each address is kept in network order, its bytes as sent.
    hvByteReader in = hvreader_over(bytes, size_t(count) * 4);
    for (int i = 0; i < count; i++) {
        hvreader_take_host32(&in, &list[i].ipv4);
        list[i].type = XADDR_IPV4;
    }
    FwPeer *moved = conn->sic_peer ? FwPeer_set_ips(conn->sic_peer, list, count) : nullptr;
    free(list);
    if (!moved) {
        NAMES_DEBUG("exchange_names_handler: %d: could not save peer's ips", conn->fd);
        return names_fail(conn, "Exchange names: could not save peer's ips");
    }
    conn->sic_peer = moved;
    return 1;
}

// Stores the peer's addresses and returns to the caller, which goes on in
// its return state at once: input that completed a read is not followed by
// a call without input.
static int take_peer_addrs(FwConn *conn, const unsigned char *bytes, int count)
{
    if (save_peer_addrs(conn, bytes, count) < 0)
        return -1;
    if (fwasync_handler_return(conn) < 0 || !conn->handler)
        return -1;
    return conn->handler(conn, nullptr, 0);
}

static int names_send(FwConn *conn, const int *dont_send, const SicInput &, int next)
{
    if (send_own_addrs(conn, dont_send) < 0)
        return -1;
    conn->value = next;
    return 1;
}

static int names_count(FwConn *conn, const int *, const SicInput &in, int next)
{
    // A single-address peer sends its address where the count would be:
    // the word, in the order its bytes came, is that address.
    if (conn->sic_version <= SIC_NAMES_SINGLE_MAX) {
        conn->value = next;
        const uint32_t addr = htonl(in.word);
        return take_peer_addrs(conn, reinterpret_cast<const unsigned char *>(&addr), 1);
    }
    const uint32_t bytes = in.word;
    // A count that is no whole number of addresses is refused as well:
    // the last address would be cut.
    if (bytes % 4 != 0 || bytes / 4 < 1 || bytes / 4 > SIC_NAMES_MAX_ADDRS) {
        int n = bytes % 4 != 0 || bytes / 4 > uint32_t(INT32_MAX) ? -1 : int(bytes / 4);
        NAMES_DEBUG("exchange_names_handler: number of ips %d illegal. max ips allowed is %d.", n,
                    SIC_NAMES_MAX_ADDRS);
        sic_set_errno(conn, SIC_ERR_EXCHANGE_NAMES,
                      "Exchange names: number of ips %d received from peer is illegal. max ips allowed is %d",
                      n, SIC_NAMES_MAX_ADDRS);
        return -1;
    }
    return sic__ask(conn, next, bytes);
}

static int names_addrs(FwConn *conn, const int *, const SicInput &in, int)
{
    return take_peer_addrs(conn, in.bytes, in.len / 4);
}

static int names_refused(FwConn *conn, const int *)
{
    return names_fail(conn, "Exchange names: could not get peer's ips");
}

static int names_unknown(FwConn *conn, const char *, int state)
{
    NAMES_DEBUG("exchage names %d: unknown state %d", conn->fd, state);
    sic_set_errno(conn, SIC_ERR_EXCHANGE_NAMES,
                  "Exchange names: Protocol error for conn %d - unknown state %d", conn->fd, state);
    return -1;
}

// The exchange's states. The addresses come in the count the peer
// announced: their row reads as many bytes as came, whole addresses, at
// least one and at most its bound. The states that read nothing are
// entered by the caller's call or by the completion of the own write, and
// take the call as it comes.
// clang-format off
static const NamesRow names_states[] = {
    {NAMES_SEND, "own addresses", SicInputKind::ignored, 0, names_send, {NAMES_ASK_COUNT, nullptr}},
    {NAMES_COUNT, "address bytes", SicInputKind::word, 0, names_count, {NAMES_ADDRS, names_refused}},
    {NAMES_ASK_COUNT, "address bytes asked", SicInputKind::ignored, 0, nullptr, {NAMES_COUNT, nullptr}},
    {NAMES_ADDRS, "addresses", SicInputKind::bytes, size_t(SIC_NAMES_MAX_ADDRS) * 4, names_addrs, {-1, names_refused}},
};
// clang-format on

static const SicMethodSide<const int> names_side = {"exchange_names_handler", names_states, names_unknown};

namespace {

// The table's calls, but for the addresses' read of a length the peer set.
struct NamesOps : SicMethodOps<const int> {
    bool read(const NamesRow &row, const void *data, int len, SicInput *in)
    {
        if (row.input != SicInputKind::bytes)
            return SicMethodOps::read(row, data, len, in);
        return len >= 4 && len % 4 == 0 && size_t(len) <= row.bound &&
               sic__read_input(data, len, row.input, size_t(len), in) == 0;
    }
};

} // namespace

int exchange_names_handler(FwConn *conn, void *data, int len)
{
    NamesOps ops{{{conn, static_cast<const int *>(conn->opaque)}, &names_side}};
    return hvstate_run<NamesRow, SicInput>(names_states, conn->value, data, len, ops);
}

int conn_exchange_names_ex(FwConn *conn, int return_state, int *opaque)
{
    if (!conn)
        return -1;
    if (conn->sic_version <= SIC_NAMES_FROM_SOCKET_MAX) {
        uint32_t addr = peeraddr(conn->fd);
        if (addr == uint32_t(-1)) {
            NAMES_DEBUG("exchange_names: %d: peeraddr() failed", conn->fd);
            return names_fail(conn, "Exchange names: could not get peer address from connection");
        }
        inx_addr_hvt one{};
        one.ipv4 = addr;
        one.type = XADDR_IPV4;
        FwPeer *moved = conn->sic_peer ? FwPeer_set_ips(conn->sic_peer, &one, 1) : nullptr;
        if (!moved) {
            NAMES_DEBUG("exchange_names: %d: could not save peer's ips", conn->fd);
            return names_fail(conn, "Exchange names: could not get peer address from connection");
        }
        conn->sic_peer = moved;
        conn->value = return_state;
        return 1;
    }
    if (fwasync_handler_call(conn, exchange_names_handler, return_state) < 0) {
        NAMES_DEBUG("conn_exchange_names_ex: %d: could not push the handler", conn->fd);
        return names_fail(conn, "Exchange names: could not exchange IP addresses with peer");
    }
    fwasync_set_opaque(conn, opaque, nullptr);
    return exchange_names_handler(conn, nullptr, 0);
}

int conn_exchange_names(FwConn *conn, int return_state)
{
    return conn_exchange_names_ex(conn, return_state, nullptr);
}
