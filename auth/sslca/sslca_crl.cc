// Taking revocation lists from peers and from the own files.
#include "auth/sslca/sslca_crl.h"

#include <openssl/asn1.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "auth/sslca/internal/sslca_crl_notes.h"
#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "base/util/fwString.h"
#include "cert/crl/fwCRL.h"
#include "cert/dn/fwdn.h"
#include "cert/sign/x509_sign.h"
#include "cert/signed/fwSigned.h"
#include "cert/x509/fwCert.h"
#include "sic/ica/sic_ica.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwRootCA.h"
#include "trust/validate/ValidateParams.h"

#define SSLCA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// The value pushed lists are cached under: the cache's own time-out setting.
constexpr int kPushTimeout = -2;

// The received list's DER out of the entry; false (logged) when there is none.
bool get_crl_buf(fwset *entry, std::vector<unsigned char> &out)
{
    // Gets the DER in three steps: the member must exist, its length must be above zero (an empty
    // member fails), and then the bytes are copied. The vector is cut to the bytes actually
    // copied, so a length of 500 with 480 copied leaves 480.
    if (fwobj_get(entry, "crl") == nullptr) {
        SSLCA_DEBUG("get_buf_from_set: no buffer?");
        return false;
    }
    int size = fwobj_getbinarylen(entry, "crl");
    if (size <= 0) {
        SSLCA_DEBUG("get_buf_from_set: cannot allocate buffer");
        return false;
    }
    out.assign(static_cast<size_t>(size), 0);
    int got = fwobj_getbinary(entry, "crl", out.data(), size);
    if (got <= 0) {
        SSLCA_DEBUG("get_buf_from_set: cannot get buffer");
        return false;
    }
    out.resize(static_cast<size_t>(got));
    return true;
}

// The origins of the lists pushed lately, newest last.
struct CrlOrigins {
    // Each entry pairs a list with the text naming where it came from.
    struct Entry {
        fwPKobjPtr<fwCRL> crl;
        std::string origin;
    };
    // Enough for the lists of a few CAs from a file and from the peer each.
    static constexpr size_t kKept = 16;
    // Every read and write of entries below holds this lock.
    std::mutex lock;
    std::deque<Entry> entries;
};

CrlOrigins &crl_origins()
{
    static CrlOrigins origins;
    return origins;
}

bool same_der(const fwCRL *a, const fwCRL *b)
{
    // Two lists are the same only when both have a buffer and their DER bytes match; a missing
    // buffer never matches.
    return a->BufLen() == b->BufLen() && a->GetBuf() != nullptr && b->GetBuf() != nullptr &&
           std::equal(a->GetBuf(), a->GetBuf() + a->BufLen(), b->GetBuf());
}

// Whether the list is the certificate's CA's and names it revoked.
bool lists_revoked(const fwCRL *crl, const fwCert *cert)
{
    // A null list, or one without an issuer, gives false. cert must have an issuer because it is
    // read without a check; each call in this file comes after such a check.
    return crl != nullptr && crl->Issuer() != nullptr && *crl->Issuer() == *cert->Issuer() &&
           crl->IsEntryExist(cert);
}

} // namespace

void sslca__note_crl_origin(fwCRL *crl, const std::string &origin)
{
    // Lists without an issuer are not noted, since lists_revoked could never match them.
    if (crl == nullptr || crl->Issuer() == nullptr)
        return;
    CrlOrigins &origins = crl_origins();
    std::lock_guard<std::mutex> hold(origins.lock);
    // The same list again names where it came from last.
    for (auto at = origins.entries.begin(); at != origins.entries.end(); ++at)
        if (same_der(at->crl.get(), crl)) {
            origins.entries.erase(at);
            break;
        }
    // At 16 entries the oldest goes first, so 16 distinct lists plus a new one still leave 16. A
    // repeat was erased above, which leaves at most 15, so it never reaches this pop.
    if (origins.entries.size() == CrlOrigins::kKept)
        origins.entries.pop_front();
    origins.entries.push_back({fwSharePKobj(crl), origin});
}

std::string sslca__revoking_list_origin(const fwCert *cert)
{
    // No certificate or issuer gives the empty string, which callers read as no known origin.
    if (cert == nullptr || cert->Issuer() == nullptr)
        return std::string();
    CrlOrigins &origins = crl_origins();
    std::lock_guard<std::mutex> hold(origins.lock);
    // The list noted last is the one the cache took last, so the one the
    // check read: an older connection's list, even a newer one, was flushed
    // or replaced since.
    for (auto at = origins.entries.rbegin(); at != origins.entries.rend(); ++at)
        if (lists_revoked(at->crl.get(), cert))
            return at->origin;
    return std::string();
}

std::string sslca__serial_hex(const fwCert *cert)
{
    const fwAsnInt *serial = cert != nullptr ? cert->SerialNum() : nullptr;
    const ASN1_INTEGER *value = serial != nullptr ? serial->get() : nullptr;
    if (value == nullptr)
        return "(none)";
    // A negative integer gets a leading minus and the bytes that follow are the magnitude, so
    // bytes 01 AB print as 01AB or -01AB.
    std::string hex = ASN1_STRING_type(value) == V_ASN1_NEG_INTEGER ? "-" : "";
    const int length = ASN1_STRING_length(value);
    const unsigned char *bytes = ASN1_STRING_get0_data(value);
    if (length <= 0)
        return hex + "00";
    for (int i = 0; i < length; ++i) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02X", bytes[i]);
        hex += pair;
    }
    return hex;
}

// Where the list that revokes the certificate came from: a list of this
// connection first (the peer's is taken only when newer than the own, so
// it is the one the check used), then the newest the process noted.
static std::string revoking_origin(const fwCert *cert, const char *peer_role, const SslcaCrlNotes *notes)
{
    if (notes != nullptr) {
        if (lists_revoked(notes->peer_taken.get(), cert))
            return std::string("the ") + peer_role + "'s list in the exchange";
        if (lists_revoked(notes->read.get(), cert))
            return notes->read_path;
    }
    return sslca__revoking_list_origin(cert);
}

std::string sslca__revoked_text(const fwCert *cert, int level, const char *peer_role,
                                const SslcaCrlNotes *notes)
{
    // Any level above 0 is worded as a CA certificate. With role server, level 1, subject CN=A and
    // serial 0A, the text reads "the server's CA certificate CN=A (serial 0A) is revoked in",
    // followed by the origin.
    const std::string whose =
        std::string("the ") + peer_role + (level > 0 ? "'s CA certificate " : "'s certificate ");
    if (cert == nullptr)
        return whose + "at level " + std::to_string(level) + " is revoked";
    const char *subject = cert->Subject() != nullptr ? cert->Subject()->GetStr() : nullptr;
    std::string text = whose + (subject != nullptr ? subject : "(no subject)") + " (serial " +
                       sslca__serial_hex(cert) + ") is revoked in ";
    // The origin is looked up only when the certificate has an issuer, since lists_revoked reads
    // the issuer without a check.
    std::string origin = cert->Issuer() != nullptr ? revoking_origin(cert, peer_role, notes) : std::string();
    if (!origin.empty())
        return text + origin;
    // With no noted origin, the text falls back to the issuer's name, or to "its CA".
    const char *issuer = cert->Issuer() != nullptr ? cert->Issuer()->GetStr() : nullptr;
    return text + "a list of " + (issuer != nullptr ? issuer : "its CA") +
           " the library held before this connection";
}

void sslca__say_site_refusal(SslcaCrlNotes &notes, bool named_elsewhere)
{
    // Speaks once per notes: site_refused_said is set even when named_elsewhere holds back the
    // admin line, so a later call stays silent either way.
    if (notes.site_refused.empty() || notes.site_refused_said)
        return;
    notes.site_refused_said = true;
    if (!named_elsewhere)
        TD_ADMIN_LINE(0, "sslca: warning: the site's revocation list %s; it is not used",
                      notes.site_refused.c_str());
}

std::string sslca__crl_refusal(fwCRL *crl, const fwDN *ca_dn, fwKeyHolder *key_holder)
{
    // Checks in order and returns the first failing reason, or an empty string for a list that
    // passes. The order is: issuer equal to ca_dn, then a root CA for that DN with a certificate
    // and public key, then the signature. crl is always dereferenced, and a null ca_dn is refused
    // as another CA's list.
    if (ca_dn == nullptr || crl->Issuer() == nullptr || *crl->Issuer() != *ca_dn) {
        SSLCA_DEBUG("sslca_put_crl: crl is not of the CA of the certificate of reference");
        const char *issuer = crl->Issuer() != nullptr ? crl->Issuer()->GetStr() : nullptr;
        return std::string("issued by another CA, ") + (issuer != nullptr ? issuer : "(no issuer)");
    }
    fwRootCA *root = key_holder != nullptr ? key_holder->CAByDN(ca_dn) : nullptr;
    fwCert *ca_cert = root != nullptr ? root->Cert() : nullptr;
    fwPubKey *key = ca_cert != nullptr ? ca_cert->PubKey() : nullptr;
    if (key == nullptr) {
        SSLCA_DEBUG("sslca_put_crl: no root CA certificate for the crl's issuer");
        return "no certificate of the CA";
    }
    if (crl->VerifySig(key) != FW_SIGNED_VERIFIED) {
        SSLCA_DEBUG("sslca_put_crl: crl signature does not verify");
        return "not signed by the CA";
    }
    return std::string();
}

// sslca_put_crl; why (when given) says why a list was not taken, and is
// cleared for one taken; origin names where a taken list came from, and
// taken (when given) holds it.
static int put_crl(fwset *entry, const fwDN *ca_dn, fwKeyHolder *key_holder, const char *dir,
                   const ValidateParams *params, uint32_t own_date, std::string *why,
                   const std::string &origin, fwPKobjPtr<fwCRL> *taken = nullptr)
{
    // A missing parameter set counts as a failure here, not as an ignored list.
    if (entry == nullptr || key_holder == nullptr || params == nullptr) {
        SSLCA_DEBUG("sslca_put_crl: no crl_obj or keyholder");
        return -1;
    }
    std::vector<unsigned char> der;
    if (!get_crl_buf(entry, der))
        return -1;
    fwPKobjPtr<fwCRL> crl(new fwCRL(der.data(), static_cast<unsigned>(der.size())));
    std::string refusal;
    // Refusals are checked in order. thisUpdate is compared as unsigned against own_date, so with
    // own_date 1000 a list of 1000 is refused and one of 1001 goes on to the CA and signature
    // checks. A thisUpdate of 0 or less is always refused.
    if (!crl->OK())
        refusal = "does not decode as a revocation list";
    else if (crl->thisUpdate() <= 0 || static_cast<uint64_t>(crl->thisUpdate()) <= own_date)
        refusal = "not newer than the own list";
    else
        refusal = sslca__crl_refusal(crl.get(), ca_dn, key_holder);
    if (why != nullptr)
        *why = refusal;
    if (!refusal.empty()) {
        SSLCA_DEBUG("sslca_put_crl: crl is not OK or older than our own. Ignoring");
        // An ignored list returns 0, just as a taken one does; only missing input gives -1.
        return 0;
    }
    // A failed write is only logged; the list is still noted and pushed.
    if (dir != nullptr && fwca_write_crl(crl.get(), dir) != 0)
        SSLCA_DEBUG("sslca_put_crl: failed to write crl into file");
    // The list is noted under origin, handed to the caller when taken is given, and then pushed.
    // The push result is not checked, so a taken list returns 0.
    sslca__note_crl_origin(crl.get(), origin);
    if (taken != nullptr)
        *taken = fwSharePKobj(crl.get());
    fwCRLCache_Push(crl.get(), *params, kPushTimeout);
    SSLCA_DEBUG("sslca_put_crl: pushed crl into cache");
    return 0;
}

int sslca_put_crl(fwset *entry, const fwDN *ca_dn, fwKeyHolder *key_holder, const char *dir,
                  const ValidateParams *params, uint32_t own_date)
{
    // Every list taken through this entry is noted as the peer's, without a role name.
    return put_crl(entry, ca_dn, key_holder, dir, params, own_date, nullptr,
                   "the peer's list in the exchange");
}

int sslca__put_crl_list(fwset *list, const fwDN *ca_dn, fwKeyHolder *key_holder, const char *dir,
                        const ValidateParams *params, uint32_t own_date, SslcaCrlNotes *notes)
{
    if (list == nullptr || key_holder == nullptr) {
        SSLCA_DEBUG("sslca_put_crl_list: no crl_list or keyholder");
        return -1;
    }
    // An empty list marks the peer as having sent none; otherwise the peer is marked taken until
    // an entry is refused.
    int n = fwobj_nmember(list);
    if (notes != nullptr)
        notes->peer = n == 0 ? SslcaPeerList::none : SslcaPeerList::taken;
    // Built once for all entries; without notes or a role it reads "the peer's list in the
    // exchange".
    const std::string origin = std::string("the ") +
                               (notes != nullptr && notes->peer_role != nullptr ? notes->peer_role : "peer") +
                               "'s list in the exchange";
    for (int i = 0; i < n; ++i) {
        std::string why;
        // peer_taken holds the last list taken, since each taken entry replaces the one before.
        if (put_crl(fwobj_ithmember(list, i), ca_dn, key_holder, dir, params, own_date, &why, origin,
                    notes != nullptr ? &notes->peer_taken : nullptr) != 0) {
            SSLCA_DEBUG("sslca_put_crl_list: failed to put crl ");
            return -1;
        }
        // A refused entry marks the whole answer not taken with its reason, and a later taken
        // entry does not undo that. With two entries, the first not signed by the CA and the
        // second taken, peer stays not_taken with that reason. A -1 stops the loop, and lists
        // taken before it stay pushed.
        if (notes != nullptr && !why.empty()) {
            notes->peer = SslcaPeerList::not_taken;
            notes->peer_why = why;
        }
    }
    return 0;
}

int sslca_put_crl_list(fwset *list, const fwDN *ca_dn, fwKeyHolder *key_holder, const char *dir,
                       const ValidateParams *params, uint32_t own_date)
{
    return sslca__put_crl_list(list, ca_dn, key_holder, dir, params, own_date, nullptr);
}

namespace {

// Reads the list file at path into *read; a file that gives none is noted
// with why.
bool read_noted(fwPKobjPtr<fwCRL> *read, const char *path, SslcaCrlNotes *notes)
{
    // On success, read holds the list that fwca_read_crl_file_why gave. On failure, read is
    // cleared and, with notes, the path and reason are appended.
    std::string why;
    fwCRL *got = nullptr;
    if (fwca_read_crl_file_why(&got, path, &why) == 0) {
        read->reset(got);
        return true;
    }
    read->reset();
    if (notes != nullptr)
        notes->files.push_back(std::string(path) + ": " + why);
    return false;
}

} // namespace

// The given crl is only a fallback: a list read from file replaces it. With must_use_path set,
// only that file is tried; otherwise the management file is tried first, then the CA's file in
// dir. Returns -1 when no list is left, when params is null, or when the cache push does not
// return above 0.
int sslca__read_crl(fwPKobjPtr<fwCRL> crl, const char *dir, const fwDN *ca_dn, const ValidateParams *params,
                    const char *must_use_path, SslcaCrlNotes *notes)
{
    fwPKobjPtr<fwCRL> read;
    std::string read_path;
    if (notes != nullptr) {
        // What an earlier look read is no longer what this one found.
        notes->read.reset();
        notes->read_path.clear();
    }
    if (must_use_path != nullptr && *must_use_path != '\0') {
        if (read_noted(&read, must_use_path, notes))
            read_path = must_use_path;
        else
            SSLCA_DEBUG("read_crl: failed to read mgmt crl");
    } else {
        fwString mgmt;
        if (fwca_get_crl_filename(mgmt) != 0) {
            // When the management file name cannot be made, only notes records it, and the CA's
            // file in dir is still tried.
            if (notes != nullptr)
                notes->files.push_back("conf/ICA.crl: the product directory's file name cannot be made");
        } else if (read_noted(&read, mgmt.getstr(), notes)) {
            read_path = mgmt.getstr();
        }
        if (!read) {
            SSLCA_DEBUG("read_crl: failed to read mgmt crl");
            // The CA's file name needs both dir and ca_dn. It is freed after the read, and free is
            // also called when the name is null.
            char *name = dir != nullptr && ca_dn != nullptr ? fwca_create_crl_file_name(dir, ca_dn) : nullptr;
            if (name != nullptr && read_noted(&read, name, notes))
                read_path = name;
            else if (dir != nullptr && ca_dn != nullptr)
                SSLCA_DEBUG("read_crl : failed to read crl from file");
            free(name);
        }
    }
    if (read) {
        // Each list read from file is noted under its path, even when params is null and nothing
        // is pushed.
        sslca__note_crl_origin(read.get(), read_path);
        if (notes != nullptr) {
            notes->read = fwSharePKobj(read.get());
            notes->read_path = read_path;
        }
        crl = std::move(read);
    }
    if (!crl)
        return -1;
    int rc = -1;
    if (params != nullptr) {
        SSLCA_DEBUG("read_crl: push crl in to cache");
        rc = fwCRLCache_Push(crl.get(), *params, kPushTimeout) > 0 ? 0 : -1;
    }
    return rc;
}

// Hands crl to sslca__read_crl through an owning pointer, with no notes kept.
int read_crl(fwCRL *crl, const char *dir, const fwDN *ca_dn, const ValidateParams *params,
             const char *must_use_path)
{
    return sslca__read_crl(fwPKobjPtr<fwCRL>(crl), dir, ca_dn, params, must_use_path, nullptr);
}
