// One TLS connection of the SSL layer: the TLS library's connection on a
// socket (or on memory buffers the caller carries), the params it was made
// from, its session record, its state and the callback that learns how the
// negotiation ended. Negotiation runs from socket events, in a blocking
// loop, or step by step in buffered mode. Bound to an FwConn it becomes the
// connection's transport: reads and writes pass through TLS, and the
// connection is resumed once the negotiation has ended.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "auth/ssl/ctx/hvxssl_owned.h"
#include "cert/crl/fwCRLs.h"
#include "crypto/util/ossl_owner.h"
#include "runtime/net/xaddr.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/fwValidationRC.h"

struct FwConn;
struct IOFuncs;
struct fwd_env;
struct _hvxSSLparams;
struct hvxSSLsession;
class fwCertifiedKey;
class fwKeyHolder;

struct _hvxSSL;
struct hvxssl__RevocationWait;

// Called as (connection or null, opaque, result) when the negotiation ends.
using hvxSSL_conn_cb = int (*)(_hvxSSL *conn, void *opaque, int result);

// Flags word of a connection.
enum : int {
    HVXSSL_FLAG_NO_CRL = 0x1,      // no revocation step after the handshake
    HVXSSL_FLAG_CRL_CHECKED = 0x2, // the peer chain was validated with revocation
    HVXSSL_FLAG_OWN_SOCKET = 0x4,  // shutdown is socket-driven; destroying closes the socket
};

// Connection states. The layer keeps one table of them: each state's name
// for the log, the calls it takes and what they do there.
enum hvxSSL_state : int {
    hvxSSL_St_Created = 0,
    hvxSSL_St_ClientNegotiating = 1,
    hvxSSL_St_ServerNegotiating = 2,
    hvxSSL_St_Connected = 3,
    hvxSSL_St_Closing = 4,
    hvxSSL_St_PeerClosed = 6,
    hvxSSL_St_WaitForStop = 7,
    hvxSSL_St_Stopped = 8,
};

// The descriptor of a buffered connection.
constexpr int HVXSSL_BUFFERED_FD = -2;

struct _hvxSSL {
    hvxSSL_Owned<SSL> ssl; // its application-data slot 0 points here
    int fd = -1;
    hvxSSL_Owned<_hvxSSLparams> params;
    hvxSSL_Owned<hvxSSLsession> session;
    hvxSSL_conn_cb callback = nullptr;
    void *opaque = nullptr;
    int client = 0;
    int flags = 0;
    int async = 0;
    fwd_env *env = nullptr;
    int timeout = 60000; // ms
    int state = hvxSSL_St_Created;
    int validation_rc = 0; // the validation result that failed the connection, 0 for none
    // What the refused chain showed beside that result (which certificate,
    // issued by whom, valid until when); empty when nothing more is known.
    std::string validation_reason;
    unsigned long ssl_err = 0;
    void *peer_addr = nullptr;
    OsslPtr<BIO> net_in;  // buffered mode: where incoming bytes are written
    OsslPtr<BIO> net_out; // buffered mode: where outgoing bytes are read
    // Socket mode: the bytes read ahead that the replay filter returns
    // first; the filter borrows them.
    std::vector<unsigned char> pre_read;
    // What the negotiation waits for: the last step wanted to write, and
    // whether the socket's writable event is ours meanwhile.
    int step_wants_write = 0;
    int waits_writable = 0;
    int waits_readable = 0;
    inx_addr_hvt bound_peer_addr{}; // the bound connection's peer address
    // The go-between of a revocation step that waits for a CRL fetch, null
    // when none is pending (see hvxSSL_checkCrl).
    hvxssl__RevocationWait *pending_revocation = nullptr;
};

// Creation and negotiation; results are the layer's codes (hvxssl.h).
int hvxSSL_Create(_hvxSSLparams *params, hvxSSLsession *session, fwd_env *env, int fd, int async, int client,
                  hvxSSL_conn_cb callback, void *opaque, _hvxSSL **out, fwCertifiedKey *cert_key);
int hvxSSL_PrepareConnection_e(_hvxSSL *conn, const void *pre_read, int pre_read_len);
int hvxSSL_PrepareConnection(_hvxSSL *conn);
int hvxSSL_Connect(_hvxSSLparams *params, hvxSSLsession *session, fwd_env *env, int fd, int async,
                   hvxSSL_conn_cb callback, void *opaque, _hvxSSL **out);
int hvxSSL_Accept(_hvxSSLparams *params, fwd_env *env, int fd, int async, hvxSSL_conn_cb callback,
                  void *opaque, _hvxSSL **out);
int hvxSSL_AcceptC(_hvxSSLparams *params, fwd_env *env, int fd, int async, hvxSSL_conn_cb callback,
                   void *opaque, _hvxSSL **out, fwCertifiedKey *cert_key);
int hvxSSL_Buffered_InitAccept(_hvxSSLparams *params, _hvxSSL **out, fwCertifiedKey *cert_key);
// One step on the incoming bytes; what TLS wants to send comes back in a
// new buffer (*out, *out_len), null and 0 when it sends nothing.
int hvxSSL_Buffered_Negotiate(_hvxSSL *conn, const void *in, int in_len, unsigned char **out, int *out_len);
// The same; a success is 3 when the params ask for revocation and the peer
// chain was not validated with it.
int hvxSSL_Buffered_Negotiate_Revised(_hvxSSL *conn, const void *in, int in_len, unsigned char **out,
                                      int *out_len);
int hvxSSL_AsyncNegotiateHandler(int fd, void *conn);

// Input and output: bytes moved, 0, -6 (retry) or -1; -12 for null.
int hvxSSL_Write(_hvxSSL *conn, const void *bytes, int size);
int hvxSSL_Read(_hvxSSL *conn, void *buffer, int size);
int hvxSSL_Buffered_Read(_hvxSSL *conn, const void *in, int in_len, unsigned char **out, int *out_len);
int hvxSSL_InputPending(_hvxSSL *conn);
void hvxSSL_FreeBuffer(unsigned char **buffer);

// Shutdown.
int hvxSSL_StartShutdown(_hvxSSL *conn);
int hvxSSL_Close(_hvxSSL *conn);
void hvxSSL_Destroy(_hvxSSL *conn);

// Accessors.
_hvxSSLparams *hvxSSL_GetParams(const _hvxSSL *conn);
hvxSSLsession *hvxSSL_GetSession(const _hvxSSL *conn);
int hvxSSL_OK(const _hvxSSL *conn);
int hvxSSL_GetStat(const _hvxSSL *conn);
int hvxSSL_GetSockid(const _hvxSSL *conn, int *out);
unsigned long hvxSSL_GetSSLerr(const _hvxSSL *conn);
void hvxSSL_SetPeerAddr(_hvxSSL *conn, void *addr);
void *hvxSSL_GetPeerAddr(const _hvxSSL *conn);
void hvxSSL_SetFlag(_hvxSSL *conn, int flag);
void hvxSSL_UnsetFlag(_hvxSSL *conn, int flag);
int hvxSSL_GetFlag(const _hvxSSL *conn, int flag);
const char *hvxSSL_version(const _hvxSSL *conn);
int hvxSSL_session_hit(const _hvxSSL *conn);
int hvxSSL_IsPeerAuthenticated(const _hvxSSL *conn);
int hvxSSL_GetPeerCertificate(const _hvxSSL *conn, unsigned char *out);
int hvxSSL_GetMasterSecret(const _hvxSSL *conn, unsigned char *out);
int hvxSSL_GetMasterSecretLen(const _hvxSSL *conn);
int hvxSSL_GetCompRes(const _hvxSSL *conn, int *in_before, int *in_after, int *out_before, int *out_after);
char *hvxSSL_Get_Peer_cn(FwConn *conn);
int hvxSSL_GetDontWaitForPeer();
void hvxSSL_SetDontWaitForPeer(int value);
// 1 when the current cipher is anonymous DH.
int hvxSSL_IsADH(const _hvxSSL *conn);
// The strength row of the current cipher, -1 without one.
int hvxSSL_GetCryptType(const _hvxSSL *conn);
// Records the TLS library's first queued error as the connection's last
// error, emptying the queue (each error a debug line).
void hvxSSLherror_func(_hvxSSL *conn);
// The text of a result code; -3 texts come from the connection's last error.
const char *hvxSSL_GetErrorString(const _hvxSSL *conn, int code);
// The peer's DH public value: its length, written big-endian into out when
// out is given; 0 without one, -12 without connection or TLS object.
int hvxSSL_GetPeerDH(const _hvxSSL *conn, unsigned char *out);

// The revocation step after a handshake: validates the peer chain with
// revocation and goes on to connected, or fails the connection through its
// callback with -50; a pending validation ends in the handler.
void hvxSSL_checkCrl(_hvxSSL *conn);
// The end of a pending revocation step (opaque is the connection).
void hvxSSL_fwCrlValidation_handler(fwValidationRC result, const char *text, int level, long expiry,
                                    void *opaque);
// Validates the session's peer chain with revocation, the answer always
// through handler on a later turn: 0, or -1 (missing connection, chain or
// handler; a failure to start is stored as the validation result), after
// which handler is never called: what the caller keeps for it is its own
// to free.
int hvxSSL_ValidateRevocation(_hvxSSL *conn, fwValidation_cb handler, void *opaque);
// Hands the CRLs to the CRL cache: 0, or -1 without connection or list.
int hvxSSL_AddCRLs(_hvxSSL *conn, const fwCRLs *crls, const ValidateParams *params, int flag);
// The server-side session lookup of every context: the params' lookup
// callback's record gives the TLS session, its peer chain and root CA in
// the session's slots; null when there is none.
SSL_SESSION *hvxSSL_get_session_cb(SSL *ssl, const unsigned char *id, int id_len, int *copy);
// After a server handshake: the record takes the TLS session; the chain
// the verification found goes into the TLS session's slots, or a resumed
// session's slots give the record its chain. Then the params' completion
// callback; 0, or -1.
int hvxSSL_server_complete_session(_hvxSSL *conn);

// Binding to an asynchronous connection.
int hvxSSL_fwasync_init_connection_with_read_data(FwConn *conn, _hvxSSLparams *params, hvxSSLsession *session,
                                                  int client, int extra_flags, fwCertifiedKey *cert_key,
                                                  const void *pre_read, int pre_read_len);
int hvxSSL_fwasync_init_connection(FwConn *conn, _hvxSSLparams *params, hvxSSLsession *session, int client,
                                   int extra_flags, fwCertifiedKey *cert_key);
int hvxSSL_fwasync_connect(FwConn *conn, _hvxSSLparams *params, hvxSSLsession *session);
int hvxSSL_fwasync_accept(FwConn *conn, _hvxSSLparams *params);
int hvxSSL_fwasync_acceptC(FwConn *conn, _hvxSSLparams *params, fwCertifiedKey *cert_key);
int hvxSSL_fwasync_accept_with_read_data(FwConn *conn, _hvxSSLparams *params, const void *bytes, int len);
_hvxSSL *hvxSSL_fwasyncGetSSL(FwConn *conn);
int hvxSSL_fwasync_stop(FwConn *conn);
int hvxSSL_fwasync_connected(_hvxSSL *ssl, void *conn, int result);
IOFuncs *hvxSSL_Get_IOFuncs();
int hvxSSL_fwasync_read(void *conn, void *buffer, int size);
int hvxSSL_fwasync_write(void *conn, const void *bytes, int size);
int hvxSSL_fwasync_close(void *conn);
int hvxSSL_fwasync_pending(void *conn);
void hvxSSL_fwasync_sslfree(void *conn);
