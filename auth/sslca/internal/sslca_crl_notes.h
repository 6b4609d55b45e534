// What one run's revocation-list exchange came to: which list files were
// read for the CA of the certificate of reference and why each was not
// taken, and what became of the list the peer sent. A connection that ends
// without a list names them, so that an administrator sees where the
// daemon looked without the debug lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cert/crl/fwCRL.h"
#include "crypto/pk/fwPKobj.h"

class fwCert;
class fwDN;
class fwKeyHolder;
class ValidateParams;
struct FwConn;
struct fwset;

// What came of the peer's answer in the exchange.
enum class SslcaPeerList { no_answer, none, not_taken, taken };

struct SslcaCrlNotes {
    std::string ca;                 // the CA's DN text, empty until the own list is looked for
    std::vector<std::string> files; // "<path>: <why>" of each file read and not taken
    // The list the last file read gave, pushed into the cache: own_crl
    // says why the cache did not answer with it, and the check names it
    // when it revokes the peer. A look that reads no file (the cache
    // answered) leaves it as it was.
    fwPKobjPtr<fwCRL> read;
    std::string read_path;
    SslcaPeerList peer = SslcaPeerList::no_answer;
    std::string peer_why;         // why the peer's list was not taken
    fwPKobjPtr<fwCRL> peer_taken; // the last list taken from the peer
    // The peer's role ("server" or "client"), which names where a list
    // taken in the exchange came from; null when not known.
    const char *peer_role = nullptr;
    // "<path>: <why>" when the site's own list file (conf/ICA.crl under the
    // product directory) was there but refused; looked at once in a run,
    // kept across its looks for the own list, and said once.
    bool site_checked = false;
    std::string site_refused;
    bool site_refused_said = false;
};

// Where the lists this process pushed into the received-CRL cache came
// from: the file path, or "the server's list in the exchange". The newest
// few are kept, so that a certificate found revoked can name the list that
// revokes it.
void sslca__note_crl_origin(fwCRL *crl, const std::string &origin);
// The origin of the list noted last for the certificate's issuer that
// revokes it; empty when none is known.
std::string sslca__revoking_list_origin(const fwCert *cert);
// The serial number as the openssl tool's "x509 -serial" prints it:
// upper-case hex, two digits a byte ("00" for zero, "-" before a negative
// one).
std::string sslca__serial_hex(const fwCert *cert);
// The reason of a revoked certificate of the peer's chain at the level:
// its subject, its serial and the list that revokes it. The lists of this
// connection (notes, when given: the peer's list it took, then the file it
// read) are named before those of the process's earlier connections.
std::string sslca__revoked_text(const fwCert *cert, int level, const char *peer_role,
                                const SslcaCrlNotes *notes);
// Writes, once for the run's notes, the warning that the site's own list
// file was refused, unless named_elsewhere (the connection's reason names
// it already).
void sslca__say_site_refusal(SslcaCrlNotes &notes, bool named_elsewhere);

// Why a list is not the one of the CA named ca_dn, signed by the key of
// that root CA's certificate: "issued by another CA, <DN>", "not signed by
// the CA", "no certificate of the CA"; empty when it is.
std::string sslca__crl_refusal(fwCRL *crl, const fwDN *ca_dn, fwKeyHolder *key_holder);

// read_crl, noting in notes (when given) each file read that gave no list
// and the list read; crl is the list pushed when no file gives one.
int sslca__read_crl(fwPKobjPtr<fwCRL> crl, const char *dir, const fwDN *ca_dn, const ValidateParams *params,
                    const char *must_use_path, SslcaCrlNotes *notes);

// sslca_put_crl_list, noting in notes (when given) what became of the
// peer's list.
int sslca__put_crl_list(fwset *list, const fwDN *ca_dn, fwKeyHolder *key_holder, const char *dir,
                        const ValidateParams *params, uint32_t own_date, SslcaCrlNotes *notes);

// client_send_crlreq and sslca_check_crlreq_make_answer, noting the own
// list's reads in notes (when given).
int sslca__send_crlreq(FwConn *conn, SslcaCrlNotes *notes);
int sslca__make_crl_answer(FwConn *conn, fwset *req_list, fwset *answer, SslcaCrlNotes *notes);

// The reason a connection names when its check found no list of the CA:
// the CA, each file read and why it was not taken, and what the peer
// (its role: "server" or "client") sent.
std::string sslca__crl_notes_text(const SslcaCrlNotes &notes, const char *peer_role);
