// The hand-over of accepted SIC connections between processes. On a
// demultiplexed port one process (mode 3) accepts every connection, records
// the handshake input it consumed until the client named the server SIC
// name it wants, and passes the TCP descriptor with that record over a
// Unix-domain datagram socket to the process serving the name (mode 2),
// which replays the record into a fresh server handshake.
//
// The serving process's sockets live in the abstract name space and are
// named from the port and the SIC name. Only a sender running under the
// receiver's own user or root is served.
#pragma once

#include <cstdint>

#include "runtime/conn/fwasync.h"
#include "runtime/loop/events.h"
#include "sic/demux/hvsicdemux_mode.h"
#include "sic/handle/sic_handle.h"
#include "sic/server/sic_server.h"

// The record of one connection's handshake input.
enum : int {
    SIC_HVSICDEMUX_MAX_TUPLES = 7,
    // A SIC name of 256 characters with its NUL.
    SIC_HVSICDEMUX_MAX_DATA = 257,
    SIC_HVSICDEMUX_FORMAT = 1,
    // The serialised form's limit, and the size of the buffers it travels in.
    SIC_HVSICDEMUX_MSG_MAX = 4096,
    // The fixed part of the serialised form, and of each tuple.
    SIC_HVSICDEMUX_HEADER = 4,
    SIC_HVSICDEMUX_TUPLE_HEADER = 8,
};

// Directions of sic_hvsicdemux_uds_serial.
enum : int { SIC_HVSICDEMUX_SERIALIZE = 0, SIC_HVSICDEMUX_DESERIALIZE = 1 };

// A Unix-domain socket name with its NUL.
enum : int { HVSICDEMUX_UDS_NAME_SIZE = 107 };

// One handler call: the handshake state it ran in and its input.
struct SicHvsicdemuxTuple {
    int state;
    int dlen;
    unsigned char *data; // own copy; null for no input
};

struct SicHvsicdemuxMsg {
    uint16_t total_len; // of the serialised form
    uint8_t count;
    uint8_t version;
    uint8_t index; // the next tuple to read
    SicHvsicdemuxTuple tuples[SIC_HVSICDEMUX_MAX_TUPLES];
};

// Whether the port stays plain even when demultiplexing is on.
int hvsicdemux_is_port_exception(int port);
// Whether a server's mode is the requested one.
int hvsicdemux_check_mode(int server_mode, int requested_mode);

// A local SIC name with a context number ("local_sic_name12") is cut back to
// "local_sic_name" and *len, which counts the NUL, set to 15; other names
// stay. 0, or -1 for bad arguments.
int hvsicdemux_truncate_local_sic_name(char *name, int *len);
// Writes the socket name of the process serving sic_name on the port into a
// buffer of HVSICDEMUX_UDS_NAME_SIZE bytes: "<port>_<name>", or for a name
// longer than 70 characters "<port>_<first 50>_<22 Base64 characters of the
// name's MD5>". The name's length, or -1.
int hvsicdemux_generate_uds_name(int port, const char *sic_name, char *buf);
// A non-blocking datagram socket bound to the abstract name, receiving its
// senders' credentials; -1 on failure.
int hvsicdemux_uds_open(const char *name);
// Receives one message of at most size bytes into buf (*len: its length)
// with exactly one TCP socket descriptor, sent by a process of the caller's
// user or root. The descriptor, or -1 with every descriptor received closed.
int hvsicdemux_receive_fd(int sock, void *buf, int size, int *len);

// A new empty record, or null.
SicHvsicdemuxMsg *sic_hvsicdemux_uds_msg_data_init();
// Appends a tuple with a copy of the data; 0, or -1 when the record is full,
// the length is negative or above SIC_HVSICDEMUX_MAX_DATA, or data is null
// with a length.
int sic_hvsicdemux_add_tuple(SicHvsicdemuxMsg *msg, int state, int dlen, const void *data);
// The next tuple (borrowed): 1 while more follow, 0 for the last, -1 when
// none is left.
int sic_hvsicdemux_get_next_tuple(SicHvsicdemuxMsg *msg, SicHvsicdemuxTuple **tuple);
// Serialises the record into buf of len bytes, or fills the empty record
// from the len bytes received in buf. 0, or -1 (a record being filled is
// then left empty).
int sic_hvsicdemux_uds_serial(int direction, unsigned char *buf, int len, SicHvsicdemuxMsg *msg);
// Frees the record and its data and clears the pointer.
void sic_hvsicdemux_uds_free(SicHvsicdemuxMsg **msg);

// Receiver-mode servers made before their own SIC name was known wait in a
// process-wide list until the name is set.
int hvsicdemux_uds_add_port(SicServer *server, int port, fwd_env *env);
// 1 empty, 0 not, -1 when the list cannot be locked.
int hvsicdemux_is_port_list_empty();
int hvsicdemux_clear_list();
// Opens and registers, with handler, the socket of every waiting port for
// sic_name, newest first, removing each entry. 0, or -1 at the first failure.
int sic_server_hvsicdemux_open_uds_from_list(const char *sic_name, T_io_func handler);
// The same with the handle's own SIC name: 1 when the sockets were opened,
// 0 when no port waits, -1 on failure (the list is then cleared).
int sic_server_hvsicdemux_open_uds_using_sic_name(SicHandle *handle, T_io_func handler);

// Sends the connection's descriptor fd with the serialised record to the
// process serving sic_name on the server's port. 0, or -1.
int sic_server_hvsicdemux_migration(int fd, const SicServer *server, SicHvsicdemuxMsg *data,
                                    const char *sic_name);
// Hands the connection over to the server of the wanted name (empty: the own
// virtual system's local SIC name). 0, or -1. The caller ends the connection
// either way, which closes this process's copy of the descriptor.
int sic_server_hvsicdemux_delegate_connection(FwConn *conn, const SicServer *server, SicHvsicdemuxMsg *data,
                                              const char *wanted);
// The receiving side, registered with the receiver server as opaque on its
// sockets: takes one hand-over off the socket, sets the connection up as
// an accepted one, replays the record into its handshake and lets the
// handshake go on over the connection. Always 0.
int sic_server_hvsicdemux_uds_handler(int sock, void *server);
