// The frame's test methods: the secure channel's part, which enters a
// method in a handler level of its own and notes how the run ended, and a
// small method of each kind built on the frame: one that sends a set and
// one that reads it. The fuzz targets run them too, so nothing here needs
// the test framework.
#pragma once

#include <algorithm>
#include <string>

#include "auth/frame/auth_exit.h"
#include "auth/frame/auth_msg.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"
#include "sic/peer/fwpeer.h"

// The state the channel's part is returned to.
constexpr int kChannelBack = 8;

// One end of a method run.
struct MethodRun {
    MethodRun(FwConnHandler m, void *d) : method(m), defs(d) {}
    FwConnHandler method;
    void *defs;
    uint32_t peer_version = 0;
    bool returned = false; // the method came back to the channel
    bool ended = false;
    int error = -1;
    std::string message;
    std::string step; // the step that failed and why, empty when none
    int peer_addrs = -1;
};

inline int channel_handler(FwConn *conn, void *, int)
{
    auto *run = static_cast<MethodRun *>(conn->opaque);
    if (conn->value == kChannelBack) {
        run->returned = true;
        return 0;
    }
    if (fwasync_handler_call(conn, run->method, kChannelBack) < 0)
        return -1;
    fwasync_set_opaque(conn, run->defs, nullptr);
    int rc = run->method(conn, nullptr, 0);
    if (rc == 1 && conn->handler == channel_handler && conn->value == kChannelBack)
        return channel_handler(conn, nullptr, 0);
    return rc;
}

inline void channel_end(FwConn *conn)
{
    auto *run = static_cast<MethodRun *>(conn->opaque);
    run->ended = true;
    run->error = sic_errno(conn);
    run->message = sic_errmsg(conn) ? sic_errmsg(conn) : "";
    run->step = sic_errstep(conn) ? sic_errstep(conn) : "";
    run->peer_addrs = getFwPeer_naddrs(conn->sic_peer);
    FwPeer_destroy(conn->sic_peer);
    conn->sic_peer = nullptr;
    sic__conn_status_release(conn);
}

// The definitions of the two small methods: what the sender sends, and
// what the reader expects and received.
struct Toy {
    int (*send)(FwConn *, fwset *) = sslca_fwasync_send_set;
    AuthMsgFamily family = AuthMsgFamily::sslca;
    std::string name = "client_crl_req";
    std::string payload; // sent, or as received
    bool names_first = false;
};

enum : int { TOY_START = 0, TOY_AFTER_NAMES = 1, TOY_SENT = 2, TOY_LENGTH = 3, TOY_BODY = 4 };

// The set the sender sends: its name and the payload as a binary member.
inline fwset *toy_set(const Toy &toy)
{
    fwset *set = fwobj_new(toy.name.c_str());
    fwobj_putbinary(set, "crl_req", reinterpret_cast<const unsigned char *>(toy.payload.data()),
                    int(toy.payload.size()));
    return set;
}

// State 0 of a method that starts with the address exchange: true while
// the exchange runs, with its result in *rc; it comes back in
// TOY_AFTER_NAMES.
inline bool toy_names_first(FwConn *conn, const Toy &toy, int *rc)
{
    return conn->value == TOY_START && toy.names_first && auth_exchange_names_first(conn, rc);
}

inline int toy_sender(FwConn *conn, void *, int)
{
    auto *toy = static_cast<Toy *>(conn->opaque);
    int rc;
    if (toy_names_first(conn, *toy, &rc))
        return rc;
    switch (conn->value) {
    case TOY_START:
    case TOY_AFTER_NAMES: {
        fwset *set = toy_set(*toy);
        conn->value = TOY_SENT;
        rc = toy->send(conn, set);
        fwobj_destroy(set);
        return rc < 0 ? auth_fail(conn, SICAUTH_ERR_ENCODE_SEND, -1) : 1;
    }
    case TOY_SENT:
        return auth_return_to_channel(conn, "toy_sender");
    default:
        return auth_fail(conn, SICAUTH_ERR_INTERNAL, 0);
    }
}

// Reads one set: an undecodable one is error 310; one of another name is
// error 311, told to the peer.
inline int toy_reader(FwConn *conn, void *data, int len)
{
    auto *toy = static_cast<Toy *>(conn->opaque);
    int rc;
    if (toy_names_first(conn, *toy, &rc))
        return rc;
    switch (conn->value) {
    case TOY_START:
    case TOY_AFTER_NAMES:
        conn->value = TOY_LENGTH;
        return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
    case TOY_LENGTH:
        return auth_msg_ask_body(conn, data, len, toy->family, TOY_BODY,
                                 "toy_reader: illegal length message.");
    case TOY_BODY: {
        fwset *set = auth_msg_parse_set(data, len, toy->family);
        if (!set)
            return auth_fail(conn, 310, 0);
        if (!auth_msg_set_is(set, toy->name.c_str())) {
            fwset_destroy(set);
            auth_fail(conn, SICAUTH_ERR_VERIFY, 0);
            return fwd_auth_notok(conn);
        }
        std::string got(size_t(std::max(0, fwobj_getbinarylen(set, "crl_req"))), '\0');
        int n =
            fwobj_getbinary(set, "crl_req", reinterpret_cast<unsigned char *>(got.data()), int(got.size()));
        toy->payload = got.substr(0, size_t(std::max(0, n)));
        fwset_destroy(set);
        return auth_return_to_channel(conn, "toy_sender");
    }
    default:
        return auth_fail(conn, SICAUTH_ERR_INTERNAL, 0);
    }
}

// Makes a connection on fd that enters run's method as the channel does
// after its own send.
inline FwConn *start_method_run(fwd_env *env, int fd, MethodRun *run)
{
    FwConn *conn = fwasync_new_conn_e(env, fd);
    if (!conn)
        return nullptr;
    sic__conn_status_attach(conn, "lea");
    conn->sic_peer = FwPeer_create();
    conn->sic_version = run->peer_version;
    conn->handler = channel_handler;
    conn->end_cb = channel_end;
    fwasync_set_opaque(conn, run, nullptr);
    if (channel_handler(conn, nullptr, 0) <= 0)
        fwasync_end_conn(conn);
    else
        fwasync_set_events(conn);
    return conn;
}
