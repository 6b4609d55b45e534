// What the connection's sources share: the socket channel under TLS, the
// negotiation steps, and the end of a negotiation.
#pragma once

#include <openssl/bio.h>

#include "auth/ssl/conn/hvxssl_conn.h"

// A socket channel on fd that never closes it and writes with
// MSG_NOSIGNAL, so that a peer's reset ends the connection, not the process.
BIO *hvxssl__socket_bio(int fd);
// Writes to the socket itself, without a signal on a reset peer.
int hvxssl__sock_write(int fd, const void *bytes, int size);
// Writes clear bytes on the connection's socket past TLS, after what its
// socket channel still holds; -1 with EAGAIN while held bytes remain.
int hvxssl__plain_write(_hvxSSL *conn, const void *bytes, int size);
// Holds what TLS writes on the socket channel of an asynchronous
// connection until the release, so that one negotiation step leaves in one
// write.
void hvxssl__hold_writes(_hvxSSL *conn);
// Ends the hold. What is held is sent at once, or with to_turn_end kept for
// the connection's next write and sent when the loop turn ends at the
// latest. false when bytes remain held because the socket is full: the
// caller waits until it is writable.
bool hvxssl__release_writes(_hvxSSL *conn, bool to_turn_end);

// One negotiation step: 0 connected, 2 retry, -1 failed, -10 no params.
int hvxssl__negotiate_step(_hvxSSL *conn);
// 1 when the last step waits for the socket to become writable.
int hvxssl__step_wants_write(const _hvxSSL *conn);
// The end of a successful negotiation: the callback learns 0.
void hvxssl__connected(_hvxSSL *conn);
// Removes the socket events of the negotiation and its time-out. With
// give_back a bound connection gets its writable event back; a connection
// that is ending must not, as it is freed right after.
void hvxssl__stop_negotiation_events(_hvxSSL *conn, bool give_back);
// 1 for a validation result that only says no usable CRL could be had.
bool hvxssl__crl_unavailable(int result);
// Detaches a destroyed connection from its pending revocation step, whose
// later completion then does nothing.
void hvxssl__drop_pending_revocation(_hvxSSL *conn);
// Ends a negotiation with a failure: events removed, the callback told.
int hvxssl__negotiation_failed(_hvxSSL *conn, int result);
// Cancels the scheduled start of a bound connection's negotiation.
void hvxssl__cancel_start(_hvxSSL *conn);
// Maps a failed step to the code the callers see: -2 → -19, -1 → -3,
// anything else -2.
int hvxssl__map_step_failure(int step);
