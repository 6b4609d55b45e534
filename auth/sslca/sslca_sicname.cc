// The own SIC name and certificate, from a key holder, the SIC certificate
// file or the settings.
#include "auth/sslca/sslca_sicname.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "auth/sslca/internal/sslca_internal.h"
#include "base/debug/debug_gate.h"
#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "cert/dn/fwdn.h"
#include "cert/x509/fwCert.h"
#include "crypto/md/hv_md.h"
#include "crypto/pk/fwPKobj.h"
#include "sic/ica/sic_ica.h"
#include "sic/settings/sic_settings.h"
#include "trust/holder/fwCertifiedKey.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/p12/fwPKCS12.h"
#include "trust/p12/fwPKCS12File.h"

#define SSLCA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// Longest SIC name the settings give.
constexpr int kSicNameMax = 256;
// Length of a SHA-1 digest; get_my_cert_hash treats any other byte count from the digest call as a
// failure.
constexpr int kSha1Len = 20;
// Rounds of the key derivation when the file is written back.
constexpr int kP12Iterations = 2048;

// The certificate's bytes decoded with password; a file without holder
// when they do not decode.
fwPKCS12File open_p12(const unsigned char *p12, int p12_len, const char *password)
{
    fwPKCS12File file;
    fwString text;
    // The decoder's result code and message text are dropped here, so callers learn whether the
    // bytes and password were good only by testing file.holder.
    fwpkcs12_decode(p12, p12_len, password, file, text);
    return file;
}

// The certificate's subject DN text as a new text; null (logged as who)
// when it has none.
char *subject_text(const char *who, const fwCert *cert)
{
    // The name is the certificate's subject DN as text, not any other field of the certificate.
    const fwDN *dn = cert->Subject();
    if (!dn) {
        SSLCA_DEBUG("%s: Failed to get DN from certificate.", who);
        return nullptr;
    }
    const char *text = dn->GetStr();
    if (!text) {
        SSLCA_DEBUG("%s: Failed to get string from DN.", who);
        return nullptr;
    }
    // strdup makes a heap copy for the caller, which free_sic_name releases with free; a null from
    // strdup is logged and returned as no name.
    char *copy = strdup(text);
    if (!copy)
        SSLCA_DEBUG("%s: strdup of sic name failed.", who);
    return copy;
}

} // namespace

int sslca_sic_file_password(const char *sic_name, const char *suffix, hvBinBuf &out)
{
    // A null or empty name is refused before any password is derived.
    if (!sic_name || !*sic_name)
        return -1;
    fwDN dn(sic_name);
    // A name that parses as a DN gives the password of the DN's text form; a name that does not
    // parse is used exactly as given.
    fwString name(dn.GetStr() ? dn.GetStr() : sic_name);
    // A null suffix adds nothing, which is the same as the empty suffix that prepare_p12_for_sic
    // and get_my_sic_password pass.
    if (suffix)
        name += fwString(suffix);
    return get_my_fwca_password(name, out);
}

char *get_sic_name_from_keyholder(fwKeyHolder *holder)
{
    static const char who[] = "get_sic_name_from_keyholder";
    if (!holder) {
        SSLCA_DEBUG("%s: keyholder is NULL.", who);
        return nullptr;
    }
    // Only the holder's default certified key is consulted, not any other key the holder may have.
    fwCertifiedKey *key = holder->CertKeyByDefault();
    if (!key) {
        SSLCA_DEBUG("%s: No certifiedkey in keyholder.", who);
        return nullptr;
    }
    fwCert *cert = fwpkcs12_own_cert(key);
    if (!cert) {
        SSLCA_DEBUG("%s: No SIC certificate in key.", who);
        return nullptr;
    }
    return subject_text(who, cert);
}

void free_sic_name(char *name)
{
    free(name);
}

char *get_sic_name_from_pkcs12buf(const hvBinBuf *p12, const char *password)
{
    static const char who[] = "get_sic_name_from_pkcs12buf";
    // An empty password is refused here, while prepare_p12_for_sic_with_pass refuses only a null
    // one.
    if (!p12 || p12->IsEmpty() || !password || !*password) {
        SSLCA_DEBUG("%s: didn't receive all parameters", who);
        return nullptr;
    }
    const fwPKCS12File file = open_p12(p12->Data(), static_cast<int>(p12->Len()), password);
    if (!file.holder) {
        SSLCA_DEBUG("%s: Failed to convert pkcs#12 buffer to keyholder", who);
        return nullptr;
    }
    fwCertifiedKey *key = fwpkcs12_default_key(file);
    if (!key) {
        SSLCA_DEBUG("%s: Failed to receive certified key", who);
        return nullptr;
    }
    fwCert *cert = fwpkcs12_own_cert(key);
    if (!cert) {
        SSLCA_DEBUG("%s: Failed to find my certificate", who);
        return nullptr;
    }
    char *name = subject_text(who, cert);
    if (!name)
        SSLCA_DEBUG("%s: Failed to find my sicname", who);
    return name;
}

char *get_sic_name_from_pkcs12buf_C(const unsigned char *p12, int p12_len, const char *password)
{
    // A null buffer or a length of zero or less goes through the hvBinBuf version with a null
    // buffer, so its refusal and log line serve both entry points.
    if (!p12 || p12_len <= 0)
        return get_sic_name_from_pkcs12buf(nullptr, password);
    hvBinBuf buf(p12, static_cast<uint32_t>(p12_len));
    return get_sic_name_from_pkcs12buf(&buf, password);
}

int prepare_p12_for_sic_with_pass(const char *password, hvBinBuf *buf, char **sic_name, const char *suffix)
{
    static const char who[] = "prepare_p12_for_sic_with_pass";
    if (!password || !buf || buf->IsEmpty() || !sic_name) {
        SSLCA_DEBUG("%s: cannot get my SIC name from p12 file", who);
        return -1;
    }
    const fwPKCS12File file = open_p12(buf->Data(), static_cast<int>(buf->Len()), password);
    fwCertifiedKey *key = nullptr;
    if (file.holder) {
        // The key taken is the first one the holder's iterator yields, not the default key that
        // get_sic_name_from_pkcs12buf uses; the unique_ptr deletes the iterator once the key has
        // been read.
        std::unique_ptr<fwCertKey_iterator> keys(file.holder->CertKeys());
        key = keys ? keys->Curr() : nullptr;
    }
    fwCert *cert = fwpkcs12_own_cert(key);
    // Only this function checks cert->OK(), so a certificate that decodes but is not OK yields no
    // name and -1.
    char *name = cert && cert->OK() ? subject_text(who, cert) : nullptr;
    if (!name) {
        SSLCA_DEBUG("%s: cannot get my SIC name from p12 file", who);
        return -1;
    }
    hvBinBuf new_password;
    // The new password is derived from the name just read from the file, so the file is
    // re-protected under its own SIC name plus the suffix.
    if (sslca_sic_file_password(name, suffix, new_password) != 0) {
        SSLCA_DEBUG("%s: cannot get my SIC password", who);
        free_sic_name(name);
        return -1;
    }
    hvBinBuf out;
    // The output buffer receives the key material, so it is marked sensitive before the holder is
    // written into it.
    out.SetSensitive(1);
    fwString text;
    // The holder is written back with 3DES encryption and kP12Iterations rounds of key derivation.
    const int rc = fwKeyHolder_2PKCS12(out, reinterpret_cast<const char *>(new_password.Data()),
                                       PKCS12_ENC_3DES, kP12Iterations, file.holder.get(), text);
    // The password is zeroed before rc is tested, so neither the success path nor the failure path
    // keeps it in memory.
    new_password.Zero();
    if (rc != 0) {
        SSLCA_DEBUG("%s: cannot convert key holder to PKCS12", who);
        free_sic_name(name);
        return -1;
    }
    // buf is replaced only here, after every step has succeeded; the earlier failures return with
    // buf and *sic_name untouched and free the name wherever one was made.
    buf->Set(out);
    *sic_name = name;
    return 0;
}

int prepare_p12_for_sic(const char *password, hvBinBuf *buf, char **sic_name)
{
    return prepare_p12_for_sic_with_pass(password, buf, sic_name, "");
}

int get_my_sic_name_from_reg(fwString &out)
{
    static const char who[] = "get_my_sic_name_from_reg";
    // The buffer holds kSicNameMax characters plus the NUL; a name that comes back empty counts as
    // a failure, just as a failed read does.
    char name[kSicNameMax + 1] = "";
    if (!GetSICName_ctx(name, sizeof name, 0) || !*name) {
        SSLCA_DEBUG("%s: error: sic name is empty", who);
        return -1;
    }
    fwDN dn(name);
    if (!dn.GetStr()) {
        SSLCA_DEBUG("%s: error: sic name is not a DN", who);
        return -1;
    }
    out = fwString(dn.GetStr());
    return 0;
}

int get_my_sic_password(hvBinBuf &out)
{
    static const char who[] = "get_my_sic_password";
    fwString name;
    // Because of short-circuit evaluation, the password is derived only after the name has been
    // read, and both failures share one log line.
    if (get_my_sic_name_from_reg(name) != 0 || sslca_sic_file_password(name.getstr(), "", out) != 0) {
        SSLCA_DEBUG("%s: can't get my SIC name from p12", who);
        return -1;
    }
    return 0;
}

int get_my_cert_hash(unsigned char *hash, const unsigned char *p12, int p12_len)
{
    static const char who[] = "get_my_cert_hash";
    // hash must have room for kSha1Len (20) bytes.
    if (!hash || !p12 || p12_len <= 0) {
        SSLCA_DEBUG("%s:no pkcsbuf or hash", who);
        return -1;
    }
    hvBinBuf password;
    if (get_my_sic_password(password) != 0) {
        SSLCA_DEBUG("%s:failed to get password", who);
        return -1;
    }
    fwString name;
    // The settings' name is read a second time here, in order to pick the key by DN from the
    // decoded file.
    if (get_my_sic_name_from_reg(name) != 0) {
        SSLCA_DEBUG("%s:failed to get sicname", who);
        // Once the password has been fetched, every exit zeroes it; after the decode it is zeroed
        // at once because nothing later needs it.
        password.Zero();
        return -1;
    }
    fwDN dn(name.getstr());
    if (!dn.GetName()) {
        SSLCA_DEBUG("%s: failed to convert sic_name to dn", who);
        password.Zero();
        return -1;
    }
    const fwPKCS12File file = open_p12(p12, p12_len, reinterpret_cast<const char *>(password.Data()));
    password.Zero();
    if (!file.holder) {
        SSLCA_DEBUG("failed to convert buf to keyholder");
        return -1;
    }
    // The key is chosen by the settings' DN rather than by default, so a file whose keys do not
    // include that DN gives -1.
    fwCertifiedKey *key = file.holder->CertKeyByDN(&dn);
    if (!key) {
        SSLCA_DEBUG("%s: failed to find cert in keyholder", who);
        return -1;
    }
    fwCert *cert = fwpkcs12_own_cert(key);
    if (!cert || !cert->GetBuf()) {
        SSLCA_DEBUG("%s: my cert wasn't found", who);
        return -1;
    }
    // The digest covers the certificate's encoded bytes as GetBuf returns them, and the hash is
    // written into the caller's buffer.
    if (hv_md_hashbuf(cert->GetBuf(), cert->BufLen(), hash, kSha1Len, FW_MD_SHA1) != kSha1Len) {
        SSLCA_DEBUG("%s: the digest failed", who);
        return -1;
    }
    return 0;
}

int get_my_cert_expiry(fwKeyHolder *holder, const char *sic_name, time_t *expiry)
{
    static const char who[] = "get_my_cert_expiry";
    if (!sic_name || !*sic_name) {
        SSLCA_DEBUG("%s: no sic_name ", who);
        return -1;
    }
    fwDN dn(sic_name);
    if (!dn.GetName()) {
        SSLCA_DEBUG("%s: failed to convert sic_name to dn", who);
        return -1;
    }
    // A null holder is handled the same way as a holder with no key for the DN.
    fwCertifiedKey *key = holder ? holder->CertKeyByDN(&dn) : nullptr;
    if (!key) {
        SSLCA_DEBUG("%s: failed to find cert in keyholder", who);
        return -1;
    }
    fwCert *cert = fwpkcs12_own_cert(key);
    // expiry is checked for null only after the lookup, and a null expiry is logged as a missing
    // certificate.
    if (!cert || !expiry) {
        SSLCA_DEBUG("%s: my cert wasn't found", who);
        return -1;
    }
    *expiry = static_cast<time_t>(cert->notAfter());
    return 0;
}
