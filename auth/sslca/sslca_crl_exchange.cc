// The revocation-list exchange inside TLS: finding the own list, the
// request and the answer.
#include <string>

#include "auth/frame/auth_msg.h"
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/sslca/internal/sslca_crl_notes.h"
#include "auth/sslca/internal/sslca_internal.h"
#include "auth/sslca/sslca_crl.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_messages.h"
#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "base/util/fwString.h"
#include "cert/crl/fwCRL.h"
#include "cert/dn/fwdn.h"
#include "cert/x509/fwCert.h"
#include "crypto/pk/fwPKobj.h"
#include "runtime/conn/fwasync.h"
#include "sic/ica/sic_ica.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwRootCA.h"
#include "trust/revoke/fwFetchCRL.h"
#include "trust/validate/ValidateParams.h"

#define SSLCA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// The list the cache answers for the certificate at once; null when it has
// none (a fetch it starts is not waited for).
fwPKobjPtr<fwCRL> cached_crl(fwCert *cert, fwRootCA *root, const ValidateParams *params)
{
    fwCRL *crl = nullptr;
    long expiry = 0;
    if (fwFetchCRL(&crl, &expiry, cert, 0, root->Cert(), root, params, nullptr, nullptr) == 1)
        return fwPKobjPtr<fwCRL>(crl);
    return fwPKobjPtr<fwCRL>(nullptr);
}

// The list the cache holds for the certificate, read from its file into
// the cache first when the cache has none (the reads noted in notes).
fwPKobjPtr<fwCRL> cached_or_read(SSLcaDef *defs, fwCert *cert, fwRootCA *root, const ValidateParams *params,
                                 SslcaCrlNotes *notes)
{
    fwPKobjPtr<fwCRL> crl = cached_crl(cert, root, params);
    if (!crl) {
        sslca__read_crl(nullptr, defs->dir, cert->Issuer(), params, defs->must_use_crl_path, notes);
        crl = cached_crl(cert, root, params);
    }
    return crl;
}

// Notes why the list read from file did not answer for the certificate:
// another CA's, not signed by the CA, or one the cache would not take.
void note_read_list(SslcaCrlNotes *notes, const fwDN *ca_dn, fwKeyHolder *holder)
{
    if (notes == nullptr || !notes->read)
        return;
    std::string why = sslca__crl_refusal(notes->read.get(), ca_dn, holder);
    notes->files.push_back(notes->read_path + ": " +
                           (why.empty() ? "read, but not taken for the certificate" : why));
}

// Keeps, once in a run, why the site's own list file was refused when it
// is there: another list (the CA's file in the directory, read ahead into
// the cache, or the peer's) may still serve, and the file would go
// unmended without a word. The file is looked at whatever the cache held.
void note_site_refusal(SslcaCrlNotes *notes, const SSLcaDef *defs, const fwDN *ca_dn, fwKeyHolder *holder)
{
    fwString site;
    if (notes == nullptr || notes->site_checked || defs->must_use_crl_path[0] != '\0' ||
        fwca_get_crl_filename(site) != 0)
        return;
    notes->site_checked = true;
    fwCRL *read = nullptr;
    std::string why;
    if (fwca_read_crl_file_why(&read, site.getstr(), &why) == 0) {
        fwPKobjPtr<fwCRL> crl(read);
        why = sslca__crl_refusal(crl.get(), ca_dn, holder);
    } else if (why == "missing") {
        why.clear();
    }
    if (!why.empty())
        notes->site_refused = std::string(site.getstr()) + ": " + why;
}

// The own list for the connection's certificate of reference; who names
// the caller in the lines, notes (when given) receives what the reads
// found. rc is -1 when something needed is missing; a list not found is no
// failure.
fwPKobjPtr<fwCRL> own_crl(FwConn *conn, const char *who, int &rc, SslcaCrlNotes *notes)
{
    rc = -1;
    _hvxSSL *ssl = hvxSSL_fwasyncGetSSL(conn);
    if (ssl == nullptr) {
        SSLCA_DEBUG("%s: no ssl", who);
        return nullptr;
    }
    auto *defs = static_cast<SSLcaDef *>(conn->opaque);
    if (defs == nullptr) {
        SSLCA_DEBUG("sslca_check_crlreq_make_answer: no defs");
        return nullptr;
    }
    fwKeyHolder *holder = SSLcaDef_GetKeyHolder(defs);
    if (holder == nullptr) {
        SSLCA_DEBUG("%s: no keyholder", who);
        return nullptr;
    }
    fwCert *cert = sslca_Get_cert(ssl);
    if (cert == nullptr) {
        SSLCA_DEBUG("%s: no cert", who);
        return nullptr;
    }
    const fwDN *ca_dn = cert->Issuer();
    if (ca_dn == nullptr || ca_dn->GetName() == nullptr) {
        SSLCA_DEBUG("%s: no ca_dn", who);
        return nullptr;
    }
    fwRootCA *root = holder->CAByDN(ca_dn);
    if (root == nullptr) {
        SSLCA_DEBUG("%s: no rootca", who);
        return nullptr;
    }
    if (root->Cert() == nullptr) {
        SSLCA_DEBUG("%s: no cacert", who);
        return nullptr;
    }
    rc = 0;
    const ValidateParams *params = hvxSSLparams_GetValParams(defs->params.get());
    if (notes != nullptr) {
        // Each look for the own list notes its files afresh: the last one
        // tells. The list a file gave stays until a look reads again: the
        // check names it when it revokes the peer.
        notes->ca = ca_dn->GetStr() != nullptr ? ca_dn->GetStr() : "";
        notes->files.clear();
    }
    fwPKobjPtr<fwCRL> crl;
    if (defs->must_use_crl_path[0] != '\0') {
        sslca_refresh_crl(ca_dn->GetStr(), defs);
        sslca__read_crl(nullptr, defs->dir, ca_dn, params, defs->must_use_crl_path, notes);
        crl = cached_crl(cert, root, params);
    } else {
        crl = cached_or_read(defs, cert, root, params, notes);
    }
    if (crl) {
        defs->own_crl_date = sslca_crl_date(crl.get());
    } else {
        SSLCA_DEBUG("%s: fetching crl failed", who);
        note_read_list(notes, ca_dn, holder);
    }
    note_site_refusal(notes, defs, ca_dn, holder);
    return crl;
}

} // namespace

void sslca__read_own_crl_ahead(SSLcaDef *defs)
{
    fwKeyHolder *holder = defs != nullptr ? SSLcaDef_GetKeyHolder(defs) : nullptr;
    if (holder == nullptr || defs->must_use_crl_path[0] != '\0')
        return;
    fwCertifiedKey *key = holder->CertKeyByDefault();
    fwCert *cert = key != nullptr ? sslca__own_cert(key) : nullptr;
    const fwDN *ca_dn = cert != nullptr ? cert->Issuer() : nullptr;
    fwRootCA *root = ca_dn != nullptr && ca_dn->GetName() != nullptr ? holder->CAByDN(ca_dn) : nullptr;
    if (root == nullptr || root->Cert() == nullptr)
        return;
    cached_or_read(defs, cert, root, hvxSSLparams_GetValParams(defs->params.get()), nullptr);
}

int sslca_refresh_crl(const char *ca_dn, SSLcaDef *defs)
{
    static const char who[] = "sslca_refresh_crl";
    SSLCA_DEBUG("%s: refreshing crl", who);
    if (ca_dn == nullptr || defs == nullptr) {
        SSLCA_DEBUG("%s: bad input. ca_dn=(%d), defs=(%d)", who, ca_dn != nullptr, defs != nullptr);
        return -1;
    }
    fwDN dn(ca_dn);
    const char *normal = dn.GetStr();
    if (normal == nullptr || *normal == '\0') {
        SSLCA_DEBUG("%s: illegal ca dn", who);
        return -1;
    }
    read_crl(nullptr, defs->dir, &dn, hvxSSLparams_GetValParams(defs->params.get()), defs->must_use_crl_path);
    return 0;
}

fwset *sslca_Gen_crlreq(_hvxSSL *ssl, const fwCRL *crl)
{
    fwCert *cert = sslca_Get_cert(ssl);
    if (cert == nullptr) {
        SSLCA_DEBUG("sslca_Gen_crlreq: no cert");
        return nullptr;
    }
    fwset *list = sslca_crlreq_list(cert, sslca_crl_date(crl));
    if (list == nullptr)
        SSLCA_DEBUG("sslca_Gen_crlreq: failed to put crl into set");
    return list;
}

int client_send_crlreq(FwConn *conn)
{
    return sslca__send_crlreq(conn, nullptr);
}

int sslca__send_crlreq(FwConn *conn, SslcaCrlNotes *notes)
{
    static const char who[] = "client_send_crlreq";
    if (conn == nullptr)
        return -41;
    int rc = 0;
    fwPKobjPtr<fwCRL> crl = own_crl(conn, who, rc, notes);
    if (rc != 0)
        return -1;
    fwset *msg = sslca_msg_crl_req(sslca_Gen_crlreq(hvxSSL_fwasyncGetSSL(conn), crl.get()));
    if (msg == nullptr) {
        SSLCA_DEBUG("client_send_crlreq: failed to create crl_req");
        return -1;
    }
    rc = sslca_fwasync_send_set(conn, msg);
    fwobj_destroy(msg);
    return rc == 0 ? 0 : -1;
}

int sslca_check_crlreq_make_answer(FwConn *conn, fwset *req_list, fwset *answer)
{
    return sslca__make_crl_answer(conn, req_list, answer, nullptr);
}

int sslca__make_crl_answer(FwConn *conn, fwset *req_list, fwset *answer, SslcaCrlNotes *notes)
{
    static const char who[] = "sslca_check_crlreq_make_answer";
    struct Owned : req_struct {
        ~Owned()
        {
            fwobj_destroy(req_list);
            fwobj_destroy(answer);
        }
    } req{{conn, req_list, answer}};
    if (conn == nullptr || req_list == nullptr || answer == nullptr) {
        SSLCA_DEBUG("%s: no conn, req_list, or msg", who);
        return -1;
    }
    int rc = 0;
    fwPKobjPtr<fwCRL> crl = own_crl(conn, who, rc, notes);
    if (rc != 0)
        return -1;
    if (sslca_fill_crl_answer(req.answer, req.req_list, sslca_Get_cert(hvxSSL_fwasyncGetSSL(conn)),
                              crl.get()) != 0) {
        SSLCA_DEBUG("%s: faile to generate answer", who);
        return -1;
    }
    return sslca_fwasync_send_set(conn, req.answer) == 0 ? 0 : -1;
}

std::string sslca__crl_notes_text(const SslcaCrlNotes &notes, const char *peer_role)
{
    std::string text = "no revocation list of " + (notes.ca.empty() ? std::string("the CA") : notes.ca);
    const char *sep = ": ";
    for (const std::string &file : notes.files) {
        text += sep + file;
        sep = "; ";
    }
    if (notes.files.empty()) {
        text += sep + std::string("no list file was read");
        sep = "; ";
    }
    text += sep + std::string("the ") + peer_role;
    switch (notes.peer) {
    case SslcaPeerList::no_answer:
        return text + " sent no answer in the exchange";
    case SslcaPeerList::none:
        return text + " sent none in the exchange";
    case SslcaPeerList::not_taken:
        return text + "'s list in the exchange was not taken: " + notes.peer_why;
    case SslcaPeerList::taken:
        break;
    }
    return text + "'s list in the exchange was taken";
}
