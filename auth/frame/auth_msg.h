// The messages the authentication methods exchange besides 4-byte integers:
// attribute sets sent as a 4-byte big-endian length and the set's compact
// binary form, and the length-prefixed buffers of the "ssl" methods. Each
// family of methods accepts lengths in its own range; a received length
// outside it is refused before anything is asked for or allocated.
//
// Reading one message takes two states of a method handler: the length
// state hands the 4 bytes to auth_msg_ask_body, which checks them and asks
// for the body; the body state decodes what arrived with
// auth_msg_parse_set (or takes it with auth_msg_take_body) and checks the
// set's name with auth_msg_set_is.
#pragma once

#include <cstdint>

#include "runtime/conn/fwasync.h"

struct fwset;

// The method families, by the lengths they accept.
enum class AuthMsgFamily : int {
    ssl,   // "ssl", "sslclear": HMAC and public-value buffers
    fwn1,  // "fwn1": init, challenge and answer sets
    sslca, // the sslca family: CA, CRL request and answer sets
};

// The accepted lengths of a family, both ends included.
struct AuthMsgBounds {
    uint32_t lower;
    uint32_t upper;
};
AuthMsgBounds auth_msg_bounds(AuthMsgFamily family);
bool auth_msg_len_ok(AuthMsgFamily family, uint32_t n);

// A word a state received: exactly 4 bytes, a big-endian number, stored in
// *value; 0, else -1.
int auth_msg_parse_word(const void *data, int len, uint32_t *value);
// The length a length state received: a word as above in the family's
// range, stored in *n; 0, else -1.
int auth_msg_parse_len(const void *data, int len, AuthMsgFamily family, uint32_t *n);
// A length state: reads the length as above, then moves the handler to
// next_state and asks for the body; 1. A bad length writes illegal_line
// (the method's own line), records error 328 and gives -1, as does a body
// the connection cannot take.
int auth_msg_ask_body(FwConn *conn, const void *data, int len, AuthMsgFamily family, int next_state,
                      const char *illegal_line);

// A body as it arrived: 0 with *bytes at its first byte when its length is
// in the family's range, else -1.
int auth_msg_take_body(const void *data, int len, AuthMsgFamily family, const unsigned char **bytes);
// The set encoded in the whole body, or null when the body is out of range
// or does not decode to one set. The caller destroys it (fwset_destroy).
fwset *auth_msg_parse_set(const void *data, int len, AuthMsgFamily family);
// Whether the set's name is exactly name: a name that only begins with it
// does not match.
bool auth_msg_set_is(fwset *set, const char *name);

// Sends the set as a length message and then its encoded bytes; when the
// second step fails the length is withdrawn from the output. 0, or -1 for a
// null set, a set that cannot be encoded or a failed send.
int fwa1_fwasync_conn_send_set(FwConn *conn, fwset *set);
// The same bytes in one send of one buffer; 0 or -1 as above.
int sslca_fwasync_send_set(FwConn *conn, fwset *set);
