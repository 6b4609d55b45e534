// The server handshake's record and handlers, shared by the server's
// sources.
#pragma once

#include <cstdint>

#include "runtime/conn/fwasync.h"
#include "sic/peer/fwpeer.h"
#include "sic/server/sic_server.h"

// The version the server answers with, and the protocol generations.
constexpr uint32_t SIC_SERVER_VERSION = 0x59000000;
// Above this the client speaks the current protocol.
constexpr uint32_t SIC_SERVER_OLD_MAX = 0x41000000;
// At or above this the client also sends the server SIC name it wants.
constexpr uint32_t SIC_SERVER_WANTS_NAME = 0x59000000;

// Longest name read from a client, with its NUL.
constexpr int SIC_SERVER_PEER_NAME_MAX = 257;

// States of sic_server_handler.
enum : int {
    SICS_IDLE = 0,
    SICS_VERSION = 1,
    SICS_AFTER_VERSION = 2,
    SICS_SERVICE = 3,
    SICS_NEGOTIATE = 4,
    SICS_NEGOTIATED = 5,
    SICS_CALL_METHOD = 6,
    SICS_SEND_OK = 7,
    SICS_APPLICATION = 8,
    SICS_GIVEN_BACK = 9,
    SICS_CLIENT_NAME_LEN = 10,
    SICS_CLIENT_NAME = 11,
    SICS_AFTER_METHOD_CHOICE = 12,
    SICS_OLD_SERVICE = 13,
    SICS_AFTER_NAMES = 14,
    SICS_LOCAL_CHECK = 15,
    SICS_WANTED_NAME_LEN = 16,
    SICS_WANTED_NAME = 17,
};

struct SicHvsicdemuxMsg;

// One accepted connection's handshake; the connection's opaque, freed with
// it (its status, its server reference and its handle reference with it).
struct SicServerConn {
    char *service;
    char own_name[SIC_SERVER_PEER_NAME_MAX];
    char client_name[SIC_SERVER_PEER_NAME_MAX];
    char wanted[SIC_SERVER_PEER_NAME_MAX];
    int n_methods;
    char **methods;
    SicServer *server;
    // The handle the handshake answers with, held from accept (a single
    // identity server's) or from the identity decision (the chosen one's)
    // until the connection is handed to the application or ends, so that
    // the identity may be destroyed meanwhile; null before the decision and
    // after the handover.
    SicHandle *handle;
    FwConn *conn;
    int fd;
    // A demultiplexer's record of every handler call, handed over with the
    // connection; null in other modes.
    SicHvsicdemuxMsg *demux;
    int handed_over;
    // A handed-over connection's recorded input is being replayed: the
    // handshake takes its input from the record, and replay_want is the
    // length its next input must have (0: none asked).
    int replaying;
    uint32_t replay_want;
    // When the handshake must have reached its verdict (monotonic ms); it
    // goes with the connection when the connection moves to another loop.
    double deadline_at;
};

int sic_server_handler(FwConn *conn, void *data, int len);
int fwd_negotiate_auth_method(FwConn *conn, void *data, int len);
int fwd_negot_handler_put(FwConn *conn, int return_state);
int sic_server_bc_choose_auth(FwConn *conn);
int sic_server_set_version(FwConn *conn, uint32_t version);
int sic_server_send_my_sic_name(FwConn *conn);
void sic_server_end_handler(FwConn *conn);
// Cancels the time limit of an answer held by sic_server_hold_answer, and
// lets an answer still held leave: the connection ends, or the handshake is
// over.
void sic__server_hold_cancel(FwConn *conn);
// Tests set how long an answer is held at most; 0 restores the default.
void sic__server_set_hold_ms(int ms);

// One connection on its way to another server's loop: the info carries the
// socket, the names and, from the server SIC name stage on, the connection;
// its opaque is the target server.
struct SicMigration {
    SicConnInfo *info;
    int stage;
};

// Asks the migration handler for the connection's target and, for a target
// other than this server, schedules phase 2 on this server's loop: 1 the
// connection is leaving, 0 it stays with this server, -1 failure.
int sic_server_do_migration_phase1(int sock, SicServer *server, FwConn *conn, const char *client_name,
                                   const char *server_name);
// Detaches the connection from this loop and raises the target's trigger;
// on failure the socket or connection is ended here. Takes the record.
int sic_server_do_migration_phase2(SicMigration *migration);
// The receiving server's trigger handler: takes the connection over on its
// loop.
int migration_event_handler(fwd_env *env, int trigger, void *data, void *opaque);

// A copy of the server for one connection serving the handle, with its own
// addresses and a count of 1; it refers to no other server. Null on failure.
SicServer *sic__server_copy(const SicServer *from, SicHandle *handle, const char *who);

// The handle the record holds: the server's, or the one the identity
// decision chose; null before the decision and after the handover.
SicHandle *sic__server_handle(SicServerConn *record);
// Whether the server, or the one it was copied from, is stopped.
int sic__server_stopped(const SicServer *server);

// The inactivity time-out and handshake deadline of non-log connections in
// ms, read once from the SIC settings; tests make the next call read them
// again, or set a value of their own.
int sic__server_timeout();
void sic__server_reset_timeout();
void sic__server_set_timeout(int ms);
// Log servers' connections always use this many ms.
constexpr int SIC_SERVER_LOG_TIMEOUT = 60000;
// The inactivity time-out and handshake deadline in ms of the server's
// connections.
int sic__server_conn_timeout(const SicServer *server);
// How long accepting pauses when the process runs out of descriptors.
constexpr int SIC_SERVER_ACCEPT_BACKOFF_MS = 100;
