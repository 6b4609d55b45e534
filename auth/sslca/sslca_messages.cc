// Builders and readers of the sslca messages and their entries.
#include "auth/sslca/sslca_messages.h"

#include <memory>
#include <new>
#include <vector>

#include "auth/frame/auth_msg.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/keys/hvxssl_keys.h"
#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "cert/crl/fwCRL.h"
#include "cert/dn/fwdn.h"
#include "cert/x509/fwCert.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwRootCA.h"

#define SSLCA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// Writes value as four bytes, most significant first, the form of every length and date field in
// the entries: 0x01020304 is stored as 01 02 03 04.
void put_be32(fwset *obj, const char *name, uint32_t value)
{
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    fwobj_putbinary(obj, name, bytes, 4);
}

// The bytes of a binary value of a peer's set: its text must be present and
// hold whole byte pairs.
bool get_bytes(fwset *obj, const char *name, std::vector<unsigned char> &out)
{
    const char *text = fwobj_get(obj, name);
    if (text == nullptr)
        return false;
    // A binary length of zero or less fails, so a present but empty value counts as absent.
    int size = fwobj_getbinarylen(obj, name);
    if (size <= 0)
        return false;
    out.assign(static_cast<size_t>(size), 0);
    int got = fwobj_getbinary(obj, name, out.data(), size);
    if (got < 0)
        return false;
    out.resize(static_cast<size_t>(got));
    return true;
}

fwset *named_set(const char *name)
{
    return fwobj_new(name);
}

} // namespace

// Writes the subject's DER Name with a four-byte length before it; attr selects a named member, as
// the CRL-request entry's "dn", or an appended unnamed one, as in the CA list.
int Cert_dn_2set(fwCert *cert, fwset *obj, const char *attr)
{
    if (cert == nullptr || obj == nullptr) {
        SSLCA_DEBUG("Cert_dn_2set: no cert, obj, or attr");
        return -1;
    }
    const fwDN *subject = cert->Subject();
    if (subject == nullptr || subject->GetName() == nullptr) {
        SSLCA_DEBUG("Cert_dn_2set: cert doesn't contain subject dn");
        return -1;
    }
    const unsigned char *der = nullptr;
    int len = 0;
    // A DER encoding that fails or comes back empty gives -1 before any entry is made, so obj is
    // left unchanged.
    if (subject->DerEncode(&der, &len) != 0 || len <= 0) {
        SSLCA_DEBUG("Cert_dn_2set: failed to convert dn to buf");
        return -1;
    }
    fwset *entry = fwobj_new("");
    if (entry == nullptr)
        return -1;
    // dn_len repeats the DER's length; the reader here, auth_sslca_set_2fwDN, takes the length
    // from the binary value itself.
    put_be32(entry, "dn_len", static_cast<uint32_t>(len));
    fwobj_putbinary(entry, "", der, len);
    if (attr != nullptr)
        fwobj_putobj(obj, attr, entry);
    else
        fwobj_append(obj, entry);
    return 0;
}

int sslca_KeyHolderRootCA_2set(fwset *obj, fwKeyHolder *key_holder)
{
    if (obj == nullptr) {
        SSLCA_DEBUG("sslca_KeyHolderRootCA_2set: no obj");
        return -60;
    }
    if (key_holder == nullptr) {
        SSLCA_DEBUG("sslca_KeyHolderRootCA_2set: no keyholder");
        return -20;
    }
    std::unique_ptr<fwRootCA_iterator> it(key_holder->RootCAs());
    if (!it) {
        SSLCA_DEBUG("sslca_KeyHolderRootCA_2set: no iter");
        return -1;
    }
    // Each root CA adds one DN entry, in the iterator's order; one without a certificate, or whose
    // DN cannot be encoded, stops the walk with -1 and leaves the entries of the CAs before it in
    // obj.
    for (; it->Curr() != nullptr; it->Next()) {
        fwCert *cert = it->Curr()->Cert();
        if (cert == nullptr)
            SSLCA_DEBUG("RootCAdn_2set: no cert in RootCA");
        else if (Cert_dn_2set(cert, obj, nullptr) != 0)
            SSLCA_DEBUG("RootCAdn_2set: falied to convert cert to set");
        else
            continue;
        SSLCA_DEBUG("sslca_KeyHolderRootCA_2set: failed to convert dn to set");
        return -1;
    }
    return 0;
}

// A missing params, key holder or iterator each give 0, so 1 means only that an iterator exists
// and its first position is already empty.
int sslca_keyholder_without_ca(_hvxSSLparams *params)
{
    if (params == nullptr) {
        SSLCA_DEBUG("sslca_keyholder_without_ca: no params");
        return 0;
    }
    fwKeyHolder *key_holder = hvxSSLparams_GetKeyHolder(params);
    if (key_holder == nullptr) {
        SSLCA_DEBUG("sslca_keyholder_without_ca: no keyholder");
        return 0;
    }
    std::unique_ptr<fwRootCA_iterator> it(key_holder->RootCAs());
    if (!it) {
        SSLCA_DEBUG("sslca_keyholder_without_ca: no ca iter");
        return 0;
    }
    return it->Curr() == nullptr ? 1 : 0;
}

fwDN *auth_sslca_set_2fwDN(fwset *entry)
{
    std::vector<unsigned char> der;
    // Only the unnamed DER value is read; an entry without it gives null.
    if (entry == nullptr || !get_bytes(entry, "", der) || der.empty()) {
        SSLCA_DEBUG("auth_sslca_set_2fwDN: cannot get DN buffer");
        return nullptr;
    }
    auto *dn = new (std::nothrow) fwDN(der.data(), static_cast<int>(der.size()));
    // The constructor reports no failure, so a null name marks a buffer that is no DER Name; the
    // object is deleted here and the caller gets null.
    if (dn != nullptr && dn->GetName() == nullptr) {
        delete dn;
        return nullptr;
    }
    return dn;
}

fwset *sslca_msg_ca_cert_req()
{
    return named_set(SSLCA_MSG_CA_CERT_REQ);
}

fwset *sslca_msg_ca_list(fwKeyHolder *key_holder)
{
    fwset *msg = named_set(SSLCA_MSG_CA_LIST);
    // A missing key holder or any failing CA destroys the half-filled message, so a partial list
    // is not returned.
    if (msg != nullptr && sslca_KeyHolderRootCA_2set(msg, key_holder) != 0) {
        fwobj_destroy(msg);
        return nullptr;
    }
    return msg;
}

fwset *sslca_msg_server_ca_cert(fwCert *ca_cert)
{
    if (ca_cert == nullptr || ca_cert->GetBuf() == nullptr || ca_cert->BufLen() == 0)
        return nullptr;
    fwset *msg = named_set(SSLCA_MSG_SERVER_CA_CERT);
    if (msg != nullptr)
        fwobj_putbinary(msg, "ca_cert", ca_cert->GetBuf(), static_cast<int>(ca_cert->BufLen()));
    return msg;
}

fwset *sslca_msg_ca_list_finish()
{
    return named_set(SSLCA_MSG_CA_LIST_FINISH);
}

fwPKobjPtr<fwCert> sslca_msg_read_ca_cert(fwset *msg)
{
    std::vector<unsigned char> der;
    // A missing or empty "ca_cert" value fails here; the decode below sees only the bytes the peer
    // sent.
    if (msg == nullptr || !get_bytes(msg, "ca_cert", der)) {
        SSLCA_DEBUG("sslca_set_ca_cert: no ca_cert in set");
        return nullptr;
    }
    fwPKobjPtr<fwCert> cert(
        fwCert_Decode(reinterpret_cast<const char *>(der.data()), static_cast<int>(der.size())));
    if (!cert)
        SSLCA_DEBUG("sslca_set_ca_cert: failed to convert buffer to cert");
    return cert;
}

fwset *sslca_crlreq_list(fwCert *cert, uint32_t crl_date)
{
    // Both sets are made before either is checked, so one failure path destroys both; the entry is
    // appended to the list only on success.
    fwset *list = fwobj_newlist();
    fwset *entry = fwobj_new("");
    if (list == nullptr || entry == nullptr || Cert_dn_2set(cert, entry, "dn") != 0) {
        fwobj_destroy(entry);
        fwobj_destroy(list);
        return nullptr;
    }
    // The date follows the "dn" member; 0 tells the other side that the sender has no list.
    put_be32(entry, "crl_date", crl_date);
    fwobj_append(list, entry);
    return list;
}

int sslca_crlreq_date(fwset *entry, uint32_t *crl_date)
{
    std::vector<unsigned char> b;
    // The four-byte rule is left to auth_msg_parse_word, which receives the value's actual length.
    if (entry == nullptr || crl_date == nullptr || !get_bytes(entry, "crl_date", b))
        return -1;
    return auth_msg_parse_word(b.data(), static_cast<int>(b.size()), crl_date);
}

fwset *sslca_crl_answer_entry(const fwCRL *crl)
{
    if (crl == nullptr || crl->GetBuf() == nullptr || crl->BufLen() == 0)
        return nullptr;
    fwset *entry = fwobj_new("");
    if (entry == nullptr)
        return nullptr;
    // crl_len is the buffer's length, the same count of bytes stored under "crl".
    put_be32(entry, "crl_len", crl->BufLen());
    fwobj_putbinary(entry, "crl", crl->GetBuf(), static_cast<int>(crl->BufLen()));
    return entry;
}

fwset *sslca_msg_crl_req(fwset *req_list)
{
    // A null request list and a failed set share one path that destroys req_list, so the list is
    // consumed whether or not a message comes back.
    fwset *msg = req_list != nullptr ? named_set(SSLCA_MSG_CLIENT_CRL_REQ) : nullptr;
    if (msg == nullptr) {
        fwobj_destroy(req_list);
        return nullptr;
    }
    fwobj_putobj(msg, "crl_req", req_list);
    return msg;
}

uint32_t sslca_crl_date(const fwCRL *crl)
{
    // A missing list, or an update time of zero or less, gives 0, the same date that a side
    // without a list sends.
    if (crl == nullptr || crl->thisUpdate() <= 0)
        return 0;
    return static_cast<uint32_t>(crl->thisUpdate());
}

int sslca_fill_crl_answer(fwset *answer, fwset *req_list, fwCert *ref_cert, const fwCRL *own_crl)
{
    if (answer == nullptr)
        return -1;
    // c is this side's date and b, below, the requester's; with no request entry, b stays 0 and
    // nothing is compared.
    uint32_t c = sslca_crl_date(own_crl);
    fwset *entry = req_list != nullptr ? fwobj_ithmember(req_list, 0) : nullptr;
    // Both output lists are made before the comparison, so every successful path, equal dates too,
    // adds the two members, left empty when nothing is due.
    fwset *req_out = fwobj_newlist();
    fwset *answer_out = fwobj_newlist();
    int rc = req_out != nullptr && answer_out != nullptr ? 0 : -1;
    uint32_t b = 0;
    // Example: c = 100 and b = 200 ask the requester for its newer list with date 100; c = 300 and
    // b = 200 send this side's list; c = b = 200 leave both lists empty.
    if (rc == 0 && entry != nullptr) {
        if (sslca_crlreq_date(entry, &b) != 0) {
            SSLCA_DEBUG("sslca_Gen_answer: couldn't get crl date");
            rc = -1;
        } else if (ref_cert == nullptr) {
            SSLCA_DEBUG("sslca_Gen_answer: couldn't get cert");
            rc = -1;
        } else if (c < b) {
            // The requester's list is newer: ask for it.
            fwobj_destroy(req_out);
            // The empty list made above is replaced by one holding a single request entry for the
            // certificate of reference.
            req_out = sslca_crlreq_list(ref_cert, c);
            rc = req_out != nullptr ? 0 : -1;
        } else if (c > b) {
            // own_crl is non-null here, since c > b needs a positive update time, but a list with
            // an empty buffer still gives null.
            fwset *crl_entry = sslca_crl_answer_entry(own_crl);
            if (crl_entry != nullptr)
                fwobj_append(answer_out, crl_entry);
            else
                rc = -1;
        }
    }
    // On failure neither list reaches answer, which keeps the members it had.
    if (rc != 0) {
        fwobj_destroy(req_out);
        fwobj_destroy(answer_out);
        return -1;
    }
    fwobj_putobj(answer, "crl_req", req_out);
    fwobj_putobj(answer, "crl_answer", answer_out);
    return 0;
}
