// SIC error numbers and the texts the handshakes record with them (through
// sic_set_errno, with the arguments each text names). Numbers 101, 124,
// 129 and 138 are reserved and never recorded; methods record from 300 on.
#pragma once

// These numbers go through sic_set_errno, which keeps only the first one per connection. A later
// failure on the same connection never replaces the number that sic_errno reads back.
enum SicError {
    SIC_ERR_CLIENT_BAD_INPUT = 102,
    SIC_ERR_CLIENT_NO_INPUT = 103,
    SIC_ERR_CLIENT_CONNECT_MEMORY = 104,
    SIC_ERR_CLIENT_SEND_VERSION = 105,
    SIC_ERR_CLIENT_NO_OPAQUE = 106,
    SIC_ERR_CLIENT_NO_SERVICE_NUMBER = 107,
    SIC_ERR_CLIENT_SEND_SERVICE = 108,
    SIC_ERR_CLIENT_SEND_NAMES = 109,
    SIC_ERR_CLIENT_LONG_SERVER_NAME = 110,
    SIC_ERR_CLIENT_WRONG_DN = 111,
    SIC_ERR_CLIENT_SAVE_SERVER_NAME = 112,
    SIC_ERR_CLIENT_NEGOTIATION = 113,
    SIC_ERR_CLIENT_NO_APP_HANDLER = 114,
    SIC_ERR_CLIENT_SERVER_ERROR = 115,
    SIC_ERR_CLIENT_STATE = 116,
    SIC_ERR_CLIENT_NO_METHODS = 117,
    SIC_ERR_CLIENT_NEGOTIATION_MEMORY = 118,
    SIC_ERR_CLIENT_CHOOSE = 119,
    SIC_ERR_CLIENT_SEND_METHOD = 120,
    SIC_ERR_CLIENT_NO_SUCH_METHOD = 121,
    SIC_ERR_CLIENT_AUTH_FAILED = 122,
    SIC_ERR_SERVER_NO_INPUT_FOR = 123,
    SIC_ERR_SERVER_BAD_INPUT = 125,
    SIC_ERR_SERVER_NO_INPUT = 126,
    SIC_ERR_SERVER_NO_OPAQUE = 127,
    SIC_ERR_SERVER_SAVE_CLIENT_NAME = 128,
    // Unlike its neighbours, this one carries neither the client nor the server prefix.
    SIC_ERR_NEGOTIATION = 130,
    SIC_ERR_SERVER_NO_APP_HANDLER = 131,
    SIC_ERR_SERVER_STATE = 132,
    SIC_ERR_SERVER_NO_VERSION = 133,
    SIC_ERR_SERVER_SEND_VERSION = 134,
    SIC_ERR_SERVER_UNKNOWN_SERVICE = 135,
    SIC_ERR_SERVER_NO_METHOD_FOR_PEER = 136,
    SIC_ERR_SERVER_NO_METHOD = 137,
    SIC_ERR_SERVER_SEND_METHOD = 139,
    SIC_ERR_SERVER_METHOD_NOT_INITIALIZED = 140,
    SIC_ERR_SERVER_SEND_OK = 141,
    SIC_ERR_SERVER_SEND_METHOD_COUNT = 142,
    SIC_ERR_SERVER_CLIENT_METHOD_NOT_INITIALIZED = 143,
    SIC_ERR_EXCHANGE_NAMES = 144,
    SIC_ERR_SERVER_LOCAL_IP_CHECK = 145,
    SIC_ERR_CLIENT_LOCAL_IP_CHECK = 146,
    // sic__handshake_end records this when a handshake it is told about ends with neither a number
    // nor a message of its own.
    SIC_ERR_AUTHENTICATION = 147,
    // sic__note_timeout records this with SIC_TXT_TIMEOUT, both from the handshake deadline and
    // from the timeout handler.
    SIC_ERR_TIMEOUT = 148,
    SIC_ERR_ILLEGAL_SIC_NAME = 149,
};

// The texts, as formats; a comment names what fills each field.
#define SIC_TXT_CLIENT_BAD_INPUT "Protocol error: client received inappropriate input"
// Like every text here, this is a format for sic_set_errno, so its % fields must match the
// arguments in count and type, and a text without fields takes none. The result gets the "SIC
// Error" prefix and is cut to SIC_ERRMSG_MAX.
#define SIC_TXT_CLIENT_NO_INPUT "Protocol error: client expects input but has none"
#define SIC_TXT_CLIENT_MEMORY "Client could not allocate memory"
// The %d takes an int, so a version of 3 reads "Client could not send version 3 to server".
#define SIC_TXT_CLIENT_SEND_VERSION "Client could not send version %d to server" // version
#define SIC_TXT_CLIENT_NO_OPAQUE "Protocol error: client conn opaque is NULL"
// This is a second text for the same condition as the one above; sic_set_errno records whichever
// one the caller passes.
#define SIC_TXT_CLIENT_NO_OPAQUE_2 "Potocol Error: client conn opaque is NULL"
#define SIC_TXT_CLIENT_NO_SERVICE_NUMBER                                                                     \
    "Client could not find a service number that corresponds to requested service %s"        // service
#define SIC_TXT_CLIENT_SEND_SERVICE "Client could not send service number %d to server"      // number
#define SIC_TXT_CLIENT_SEND_CLIENT_NAME "Client could not send client sic name %s to server" // name
#define SIC_TXT_CLIENT_SET_SERVER_NAME "Client could not set server sic name %s to send"     // name
#define SIC_TXT_CLIENT_SEND_SERVER_NAME "Client could not send server sic name %s to server" // name
#define SIC_TXT_CLIENT_LONG_SERVER_NAME                                                                      \
    "Client received an illegal sic name from server. Server sic name is too long (%d)."        // length
#define SIC_TXT_CLIENT_WRONG_DN "Peer sent wrong DN: %s"                                        // name
// Takes a string, then an int, in that order; swapping them is undefined behaviour in vsnprintf.
#define SIC_TXT_CLIENT_SAVE_SERVER_NAME "Client could not save server sic name %s for conn %d." // name, conn
#define SIC_TXT_NEGOTIATION "auth negotiation error."
#define SIC_TXT_CLIENT_NEGOTIATION "Client could not perform authentication negotiation with server"
#define SIC_TXT_CLIENT_NO_APP_HANDLER "Protocol error: client application handler is not available"
// The server's error number fills the int field, as in "Client got error 5 from server".
#define SIC_TXT_CLIENT_SERVER_ERROR "Client got error %d from server" // error
// Three fields in this order: an int for the connection, a string for the function's name and an
// int for the state.
#define SIC_TXT_STATE                                                                                        \
    "Protocol error for conn %d in function %s: unknown protocol state %d" // conn, function, state
#define SIC_TXT_CLIENT_NO_METHODS "Client received no authentication methods from server"
#define SIC_TXT_CLIENT_CHOOSE "Client could not choose an authentication method for service %s" // service
#define SIC_TXT_CLIENT_SEND_METHOD "Client could not send chosen authentication method %s to server" // method
#define SIC_TXT_CLIENT_NO_SUCH_METHOD                                                                        \
    "Chosen authentication method %s does not exist for the client" // method
#define SIC_TXT_CLIENT_AUTH_FAILED "Authentication between client and server failed"
#define SIC_TXT_SERVER_NO_INPUT_FOR                                                                          \
    "Protocol error: server received no input, can't call function %s" // function
#define SIC_TXT_SERVER_BAD_INPUT "Protocol error: server received inappropriate input"
#define SIC_TXT_SERVER_NO_INPUT "Protocol error: server expects input but has none"
#define SIC_TXT_SERVER_NO_OPAQUE "Protocol error: server conn opaque is NULL"
#define SIC_TXT_SERVER_SAVE_CLIENT_NAME "Server could not save client's sic name %s for conn %d" // name, conn
#define SIC_TXT_SERVER_NEGOTIATION "Server could not perform authentication negotiation with client"
#define SIC_TXT_ILLEGAL_METHOD_NAME "illegal auth method name."
#define SIC_TXT_SERVER_NO_APP_HANDLER "Protocol error: server application handler is not available"
#define SIC_TXT_SERVER_NO_VERSION "Server did not receive client's version"
#define SIC_TXT_SERVER_SEND_VERSION "Server could not send version %d to the client"      // version
// Same message as the one above, but with the version given as a string instead of an int, so the
// caller picks the text by the type it holds.
#define SIC_TXT_SERVER_SEND_VERSION_TEXT "Server could not send version %s to the client" // version text
// The same number fills both fields, once in decimal and once in hex: 300 reads "Service number
// 300 (0x12c)".
#define SIC_TXT_SERVER_UNKNOWN_SERVICE                                                                       \
    "Service number %d (0x%x) received from client is not known to the server" // number, number
// 136: 18 tabs in the negotiation for old peers, 19 in the main one.
#define SIC_TXT_SERVER_NO_METHOD_FOR_OLD_PEER                                                                \
    "Server could not find authentication method "                                                           \
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tfor service %s. Peer is: %s" // service, peer
// sic__printable lets tabs through unescaped, so these tabs reach the recorded message as they
// stand. They make the text longer, which leaves less room for the service and peer before the cut
// at SIC_ERRMSG_MAX.
#define SIC_TXT_SERVER_NO_METHOD_FOR_PEER                                                                    \
    "Server could not find authentication method "                                                           \
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tfor service %s. Peer is: %s" // service, peer
// Two strings, service then peer: the same fields as the two tab texts, without the tabs.
#define SIC_TXT_SERVER_NO_METHOD "Server could not find authentication method for service %s. Peer is: %s"
#define SIC_TXT_SERVER_SEND_METHOD "Server could not send authentication method %s to client" // method
// One string field, the method's name.
#define SIC_TXT_SERVER_METHOD_NOT_INITIALIZED                                                                \
    "Chosen authentication method %s is not initialized for the server"
// The escaped quotes put literal double quotes into the message, and sic__printable leaves them as
// they are.
#define SIC_TXT_SERVER_SEND_OK "Server could not send \"authentication ok\" message to the client"
#define SIC_TXT_SERVER_SEND_METHOD_COUNT "Server could not send number of auth methods %d to client" // count
#define SIC_TXT_SERVER_CLIENT_METHOD_NOT_INITIALIZED                                                         \
    "Client's chosen authentication method %s is not initialized for server" // method
#define SIC_TXT_SERVER_LOCAL_IP_CHECK "Server local IP check failed"
#define SIC_TXT_CLIENT_LOCAL_IP_CHECK "Client local IP check failed"
#define SIC_TXT_AUTHENTICATION "Authentication error"
#define SIC_TXT_TIMEOUT "timeout elapsed during authentication protocol."
#define SIC_TXT_CLIENT_ILLEGAL_SERVER_NAME "Client received an illegal sic name from server."
// No fields, so the message does not include the rejected name itself.
#define SIC_TXT_ILLEGAL_CLIENT_NAME "illegal client sic name."
#define SIC_TXT_ILLEGAL_SERVER_NAME "illegal server sic name."
