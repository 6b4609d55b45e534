// The client handshake's record and handlers, shared by its sources.
#pragma once

#include <cstdint>

#include "runtime/conn/fwasync.h"
#include "sic/handle/sic_handle.h"
#include "sic/peer/fwpeer.h"

// The version the client announces, and the protocol generations.
constexpr uint32_t SIC_CLIENT_VERSION = 0x59000000;
constexpr uint32_t SIC_VERSION_CURRENT = 0x50000000;
constexpr uint32_t SIC_VERSION_SERVER_NAME = 0x59000000;
constexpr uint32_t SIC_VERSION_ZERO = 0x12000000;
constexpr uint32_t SIC_VERSION_ERROR = 0xFFFFFFFF;
// The log-mode answer announcing a text version of this many bytes.
constexpr uint32_t SIC_VERSION_TEXT = 9;

// Limits on what the server sends.
constexpr int SIC_SERVER_NAME_MAX = 257; // with its NUL
constexpr int SIC_METHOD_NAME_MAX = 256; // with its NUL
constexpr int SIC_MAX_OFFERED = 128;

// States of sic_client_handler.
enum : int {
    SICC_ASK_VERSION = 0,
    SICC_VERSION = 1,
    SICC_SEND_OWN_NAME = 2,
    SICC_NEGOTIATE = 3,
    SICC_SERVER_ERROR = 5,
    SICC_CALL_METHOD = 6,
    SICC_APPLICATION = 7,
    SICC_ASK_RESULT = 8,
    SICC_RESULT = 9,
    SICC_CHOOSE_OLD = 11,
    SICC_AFTER_NAMES = 12,
    SICC_GIVEN_BACK = 13,
    SICC_ASK_NAME_LEN = 14,
    SICC_NAME_LEN = 15,
    SICC_NAME = 16,
    SICC_SEND_SERVICE = 17,
    SICC_TEXT_VERSION = 18,
    SICC_LOCAL_CHECK = 19,
    SICC_SEND_SERVER_NAME = 20,
};

// One outgoing connection's handshake; the connection's opaque, freed with
// it (and its SIC status with it).
struct SicClientConn {
    SicHandle *handle;
    _PMpolicy_t *policy;
    char own_name[FWPEER_SICNAME_MAX + 1];
    int n_offered;
    char **offered;
    int next_offered;
    uint16_t server_port; // network order
    inx_addr_hvt server_addr;
    int server_name_unknown;
    // The server was asked for under the own SIC name: both names went
    // local, as for a server on this host.
    bool asked_for_self;
    char wanted[FWPEER_SICNAME_MAX + 1];
    char to_send[FWPEER_SICNAME_MAX + 1];
    char *service;
    FwConnHandler app_handler;
    void *app_opaque;
    int server_error;
    FwPeer *myaddr;
    int log_mode;
    int demux_mode;
    int ctx_id;
    FwConn *conn; // from the start of the TCP connect on
    // When the connect started (monotonic ms): the handshake, connect
    // included, must reach the server's verdict within the time-out.
    double started_at;
};

// The record of a connect to addr and port (network order), its names
// chosen; null, with a debug line, when memory runs out or the policy cannot
// form the server's DN. sic_client_connected takes it as its opaque.
SicClientConn *sic__client_record(SicHandle *handle, const inx_addr_hvt *addr, uint16_t port,
                                  const char *server_sic_name, const char *service, FwConnHandler handler,
                                  void *opaque, int ctx_id, int log_mode);
// pending as for sic_client_connect_with_context_id.
int sic_client_do_connect(SicHandle *handle, fwd_env *env, const inx_addr_hvt *addr, uint16_t port,
                          const char *server_sic_name, const char *service, FwConnHandler handler,
                          void *opaque, int ctx_id, int log_mode, SicClientConn **pending = nullptr);
int sic_client_connected(FwConn *conn, void *opaque, int len);
int sic_client_handler(FwConn *conn, void *data, int len);
int sic_client_negotiate_auth_method(FwConn *conn, void *data, int len);
int sic_client_bc_choose_auth(FwConn *conn, void *data, int len);
int sic_client_call_auth_func(FwConn *conn);
void sic_client_end_handler(FwConn *conn);
void sic__client_free(void *record);
// Returns from a sub-handler to the client handler and lets it go on at once.
int sic__client_return(FwConn *conn);

// The connect time-out, the inactivity time-out and the handshake's
// deadline in ms; tests shorten it and give back 0 for the default.
void sic__client_set_timeout(int ms);
int sic__client_timeout();
