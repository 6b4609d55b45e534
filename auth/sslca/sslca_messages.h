// The set messages of the sslca methods and the entries they carry.
//
// Before TLS the client names the root CAs it trusts ("client_ca_list", or
// "client_ca_cert_req" when it has none) and the server answers with its
// root CA's certificate ("sslca_server_ca_cert") or an end mark
// ("sslca_ca_list_finish"). Inside TLS both sides exchange their newest
// revocation list of the CA that issued the certificate of reference:
// "client_crl_req", then "server_crl_answer", then "client_crl_answer".
//
// Entries are sets with an empty name:
//   DN entry:          "dn_len" (4 bytes, big-endian), "" (the DN's DER);
//   CRL-request entry: "dn" (a DN entry), "crl_date" (4 bytes, big-endian,
//                      the sender's list's update time, 0 without one);
//   CRL-answer entry:  "crl_len" (4 bytes, big-endian), "crl" (the DER).
// Binary values are held as the sets' hexadecimal text. Every reader here
// takes sets that came from a peer: each value is checked for presence and
// size before it is used.
#pragma once

#include <cstdint>

#include "crypto/pk/fwPKobj.h"

class fwCert;
class fwCertifiedKey;
class fwCRL;
class fwDN;
class fwKeyHolder;
struct _hvxSSL;
struct _hvxSSLparams;
struct FwConn;
struct fwset;

// Message names.
inline constexpr const char *SSLCA_MSG_CA_CERT_REQ = "client_ca_cert_req";
inline constexpr const char *SSLCA_MSG_CA_LIST = "client_ca_list";
inline constexpr const char *SSLCA_MSG_SERVER_CA_CERT = "sslca_server_ca_cert";
inline constexpr const char *SSLCA_MSG_CA_LIST_FINISH = "sslca_ca_list_finish";
inline constexpr const char *SSLCA_MSG_CLIENT_CRL_REQ = "client_crl_req";
inline constexpr const char *SSLCA_MSG_SERVER_CRL_ANSWER = "server_crl_answer";
inline constexpr const char *SSLCA_MSG_CLIENT_CRL_ANSWER = "client_crl_answer";

// DN entries.
// The DN entry of the certificate's subject, stored under attr, or appended
// as an unnamed member when attr is null; 0 or -1.
int Cert_dn_2set(fwCert *cert, fwset *obj, const char *attr);
// Appends a DN entry per root CA of the key holder, in its order: 0, -60
// without set, -20 without key holder, else -1.
int sslca_KeyHolderRootCA_2set(fwset *obj, fwKeyHolder *key_holder);
// 1 when the params' key holder has no root CA, else 0.
int sslca_keyholder_without_ca(_hvxSSLparams *params);
// The DN of a DN entry (a new object the caller deletes), or null when the
// entry holds no DN buffer or the buffer is no DER Name.
fwDN *auth_sslca_set_2fwDN(fwset *entry);

// The messages before TLS. Each new set belongs to the caller.
fwset *sslca_msg_ca_cert_req();
// "client_ca_list" with the key holder's root CAs, or null.
fwset *sslca_msg_ca_list(fwKeyHolder *key_holder);
// "sslca_server_ca_cert" with the certificate's DER, or null.
fwset *sslca_msg_server_ca_cert(fwCert *ca_cert);
fwset *sslca_msg_ca_list_finish();
// The certificate of "sslca_server_ca_cert", or null when the message has
// no "ca_cert" or it is no sound certificate.
fwPKobjPtr<fwCert> sslca_msg_read_ca_cert(fwset *msg);

// Revocation-list entries and messages.
// A list holding one CRL-request entry for the certificate with the date,
// or null.
fwset *sslca_crlreq_list(fwCert *cert, uint32_t crl_date);
// The "crl_date" of a CRL-request entry; 0, or -1 when it is missing or not
// exactly 4 bytes.
int sslca_crlreq_date(fwset *entry, uint32_t *crl_date);
// The CRL-answer entry of the list, or null.
fwset *sslca_crl_answer_entry(const fwCRL *crl);
// "client_crl_req" holding the request list (taken over), or null (the
// list destroyed).
fwset *sslca_msg_crl_req(fwset *req_list);
// The answer to a request, into answer (named "server_crl_answer" or
// "client_crl_answer"): b is the request's date (the first entry of
// req_list), c the update time of own_crl (0 without one). b = c: both
// lists empty; c < b: "crl_req" asks for the requester's list with date c;
// c > b: "crl_answer" holds the own list. An empty request list gives two
// empty lists. 0, or -1 when the request's date cannot be read or the
// certificate of reference is needed and missing.
int sslca_fill_crl_answer(fwset *answer, fwset *req_list, fwCert *ref_cert, const fwCRL *own_crl);
// The update time of a list as the 4-byte date the messages carry; 0 for
// none or one before 1970.
uint32_t sslca_crl_date(const fwCRL *crl);

// The exchanges before TLS on a method connection, whose opaque is the
// method's definitions (SSLcaDef).
// The server without a client CA list: chooses the key holder's default
// certified key (*out, borrowed) and sends "sslca_server_ca_cert" with its
// root CA's certificate; 0 or -1.
int sslca_send_ca_cert(FwConn *conn, fwCertifiedKey **out);
// The server with a client CA list: the certified key (*out, borrowed)
// issued under the first listed CA the key holder knows; 0, or -1 when a
// member is unreadable or none is known.
int sslca_findCert_2Cert(fwset *ca_list, FwConn *conn, fwCertifiedKey **out);
// The client: installs the certificate of "sslca_server_ca_cert" as a root
// CA of its key holder; 0 or -1. Whether the certificate may be trusted
// (its fingerprint against a configured pin) is the caller's decision,
// taken before this call.
int sslca_set_ca_cert(FwConn *conn, fwset *msg);

// The certificate of reference of a TLS connection (borrowed): the first
// certificate of the session's peer chain, or else the first of the own
// certified key; null when there is neither.
fwCert *sslca_Get_cert(_hvxSSL *ssl);
