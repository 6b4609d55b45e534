// Taking revocation lists from peers and from the own files.
#include "auth/sslca/sslca_crl.h"

#include <vector>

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

// Whether the list is the one of the CA named ca_dn, signed by the key of
// that root CA's certificate.
bool issued_by_reference_ca(fwCRL *crl, const fwDN *ca_dn, fwKeyHolder *key_holder)
{
    if (ca_dn == nullptr || crl->Issuer() == nullptr || *crl->Issuer() != *ca_dn) {
        SSLCA_DEBUG("sslca_put_crl: crl is not of the CA of the certificate of reference");
        return false;
    }
    fwRootCA *root = key_holder->CAByDN(ca_dn);
    fwCert *ca_cert = root != nullptr ? root->Cert() : nullptr;
    fwPubKey *key = ca_cert != nullptr ? ca_cert->PubKey() : nullptr;
    if (key == nullptr) {
        SSLCA_DEBUG("sslca_put_crl: no root CA certificate for the crl's issuer");
        return false;
    }
    if (crl->VerifySig(key) != FW_SIGNED_VERIFIED) {
        SSLCA_DEBUG("sslca_put_crl: crl signature does not verify");
        return false;
    }
    return true;
}

} // namespace

int sslca_put_crl(fwset *entry, const fwDN *ca_dn, fwKeyHolder *key_holder, const char *dir,
                  const ValidateParams *params, uint32_t own_date)
{
    if (entry == nullptr || key_holder == nullptr || params == nullptr) {
        SSLCA_DEBUG("sslca_put_crl: no crl_obj or keyholder");
        return -1;
    }
    std::vector<unsigned char> der;
    if (!get_crl_buf(entry, der))
        return -1;
    auto *crl = new fwCRL(der.data(), static_cast<unsigned>(der.size()));
    bool newer = crl->OK() && crl->thisUpdate() > 0 && static_cast<uint64_t>(crl->thisUpdate()) > own_date;
    if (!newer || !issued_by_reference_ca(crl, ca_dn, key_holder)) {
        SSLCA_DEBUG("sslca_put_crl: crl is not OK or older than our own. Ignoring");
        fwCRL_Free(crl);
        return 0;
    }
    if (dir != nullptr && fwca_write_crl(crl, dir) != 0)
        SSLCA_DEBUG("sslca_put_crl: failed to write crl into file");
    fwCRLCache_Push(crl, *params, kPushTimeout);
    SSLCA_DEBUG("sslca_put_crl: pushed crl into cache");
    fwCRL_Free(crl);
    return 0;
}

int sslca_put_crl_list(fwset *list, const fwDN *ca_dn, fwKeyHolder *key_holder, const char *dir,
                       const ValidateParams *params, uint32_t own_date)
{
    if (list == nullptr || key_holder == nullptr) {
        SSLCA_DEBUG("sslca_put_crl_list: no crl_list or keyholder");
        return -1;
    }
    int n = fwobj_nmember(list);
    for (int i = 0; i < n; ++i) {
        if (sslca_put_crl(fwobj_ithmember(list, i), ca_dn, key_holder, dir, params, own_date) != 0) {
            SSLCA_DEBUG("sslca_put_crl_list: failed to put crl ");
            return -1;
        }
    }
    return 0;
}

int read_crl(fwCRL *crl, const char *dir, const fwDN *ca_dn, const ValidateParams *params,
             const char *must_use_path)
{
    fwCRL *read = nullptr;
    if (must_use_path != nullptr && *must_use_path != '\0') {
        if (fwca_read_crl_file(&read, must_use_path) != 0)
            SSLCA_DEBUG("read_crl: failed to read mgmt crl");
    } else {
        fwString mgmt;
        if (fwca_get_crl_filename(mgmt) != 0 || fwca_read_crl_file(&read, mgmt.getstr()) != 0) {
            SSLCA_DEBUG("read_crl: failed to read mgmt crl");
            read = nullptr;
            if (dir != nullptr && ca_dn != nullptr && fwca_read_crl(&read, dir, ca_dn) != 0) {
                SSLCA_DEBUG("read_crl : failed to read crl from file");
                read = nullptr;
            }
        }
    }
    if (read != nullptr) {
        fwCRL_Free(crl);
        crl = read;
    }
    if (crl == nullptr)
        return -1;
    int rc = -1;
    if (params != nullptr) {
        SSLCA_DEBUG("read_crl: push crl in to cache");
        rc = fwCRLCache_Push(crl, *params, kPushTimeout) > 0 ? 0 : -1;
    }
    fwCRL_Free(crl);
    return rc;
}
