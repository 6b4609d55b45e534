// Writing a PKCS#12 buffer: a plain safe of certificate bags, a plain safe
// of shrouded keys, and a MAC over the AuthenticatedSafe.
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>

#include <cstring>
#include <memory>

#include "crypto/md/hv_md.h"
#include "crypto/rand/fwrand.h"
#include "trust/p12/fwPKCS12.h"
#include "trust/p12/internal/p12_asn.h"
#include "trust/p12/internal/p12_contents.h"
#include "trust/p12/internal/p12_key.h"
#include "trust/p12/internal/p12_owners.h"
#include "trust/p12/internal/p12_pbe.h"

namespace {

// Builds a DER PKCS#12 buffer from p12__contents. p12__write first checks the password, algorithm
// and iteration count. It then fills the Writer's two bag lists, certificates through add_certs
// and shrouded keys through add_key. encode_authsafe packs the lists as two plain data safes of an
// AuthenticatedSafe, which goes into a version 3 PFX, and set_mac adds a MAC over it. The Writer
// holds the BMP password, cipher NID, count, the caller's error text, both bag lists and the
// certificates already written, which add_cert uses to skip duplicates.
struct Writer {
    const hvBinBuf &pass;
    int nid;
    int iterations;
    fwString &text;
    P12Bags certs;
    P12Bags keys;
    std::vector<const fwCert *> written;

    int fail(const char *reason)
    {
        text = reason;
        return -1;
    }
};

const char kWho[] = "fwKeyHolder_2PKCS12";

// friendlyName: the name, else the certificate's subject; localKeyID: the
// id, else the MD5 of the certificate. Either is left out when it has
// neither.
bool add_attributes(PKCS12_SAFEBAG *bag, const std::optional<std::string> &name, const hvBinBuf &id,
                    const fwCert *cert)
{
    // A present but empty name still wins over the subject; only an absent name falls back to the
    // subject's text.
    const char *text = name ? name->c_str() : nullptr;
    if (!text && cert && cert->Subject())
        text = cert->Subject()->GetStr();
    hvBinBuf form;
    // The friendlyName is written as a BMPString, encoded the same way as the password.
    if (text && (fwPKCS12_pass2bmp(text, form) != 0 ||
                 PKCS12_add1_attr_by_NID(bag, NID_friendlyName, V_ASN1_BMPSTRING, form.Data(),
                                         static_cast<int>(form.Len())) != 1))
        return false;
    unsigned char md5[16];
    const unsigned char *key_id = id.Data();
    int key_id_len = static_cast<int>(id.Len());
    // An explicit id is written as is. A key with an empty id and a leaf gets the 16-byte MD5 of
    // the leaf's DER, and the leaf's bag gets the same value from the same inputs.
    if (id.IsEmpty() && cert) {
        if (hv_md_hashbuf(cert->GetBuf(), cert->BufLen(), md5, sizeof md5, FW_MD_MD5) != sizeof md5)
            return false;
        key_id = md5;
        key_id_len = sizeof md5;
    }
    // With no id and no certificate, localKeyID is left out and the call still succeeds.
    return !key_id || key_id_len < 1 ||
           PKCS12_add_localkeyid(bag, const_cast<unsigned char *>(key_id), key_id_len) == 1;
}

bool was_written(const Writer &w, const fwCert *cert)
{
    // Certificates are compared by their DER bytes, so two fwCert objects with the same encoding
    // count as one.
    for (const fwCert *done : w.written)
        if (done->BufLen() == cert->BufLen() && memcmp(done->GetBuf(), cert->GetBuf(), cert->BufLen()) == 0)
            return true;
    return false;
}

// A certificate bag, unless the same certificate is in one already. With
// attributes when name or id is given.
int add_cert(Writer &w, const fwCert *cert, const std::optional<std::string> *name, const hvBinBuf *id,
             const char *reason)
{
    if (was_written(w, cert))
        return 0;
    const unsigned char *p = cert->GetBuf();
    P12X509 x509(d2i_X509(nullptr, &p, cert->BufLen()));
    P12Bag bag(x509 ? PKCS12_SAFEBAG_create_cert(x509.get()) : nullptr);
    // name and id are always passed together, so *id is read only when name is non-null.
    if (!bag || (name && !add_attributes(bag.get(), *name, *id, cert)) ||
        !sk_PKCS12_SAFEBAG_push(w.certs.get(), bag.get()))
        return w.fail(reason);
    // The bag is released only after the push succeeds, since the list owns it from then on; on
    // failure its owner frees it.
    bag.release();
    w.written.push_back(cert);
    return 0;
}

int add_certs(Writer &w, const p12__contents &in)
{
    // Leaves go first with their key's name and id. Because later duplicates are skipped, a leaf
    // that also appears in another chain or in certs keeps these attributes.
    for (const p12__key &key : in.keys)
        if (!key.chain.empty() && key.chain[0] &&
            add_cert(w, key.chain[0].get(), &key.name, &key.id,
                     "Error setting Certificate PKCS#12 safeBag") != 0)
            return -1;
    for (const p12__key &key : in.keys) {
        if (key.chain.size() < 2)
            P12_DEBUG("%s: chain size: %d is less than 2", kWho, static_cast<int>(key.chain.size()));
        for (size_t i = 1; i < key.chain.size(); ++i) {
            if (!key.chain[i]) {
                P12_DEBUG("%s: cert No.%d is NULL. skipping", kWho, static_cast<int>(i));
                continue;
            }
            if (add_cert(w, key.chain[i].get(), nullptr, nullptr,
                         "Error setting Certtificate PKCS#12 safeBag ") != 0)
                return -1;
        }
    }
    // Only entries marked root are written; other certs entries are left out.
    for (const p12__cert &entry : in.certs)
        if (entry.root && add_cert(w, entry.cert.get(), &entry.name, &entry.id,
                                   "Error Setting Certificate PKCS#12 safeBag") != 0)
            return -1;
    return 0;
}

int add_key(Writer &w, const p12__key &key)
{
    hvBinBuf der;
    hvBinBuf sealed;
    OsslPtr<X509_SIG> shrouded(X509_SIG_new());
    X509_ALGOR *alg = nullptr;
    ASN1_OCTET_STRING *octets = nullptr;
    if (shrouded)
        X509_SIG_getm(shrouded.get(), &alg, &octets);
    // Each key gets a salt of its own from p12__pbe_set.
    bool sealed_ok =
        shrouded && p12__pkcs8_of(key.key.get(), der) == 0 && p12__pbe_set(alg, w.nid, w.iterations) == 0 &&
        p12__pbe_crypt(alg, w.pass, der.Data(), static_cast<int>(der.Len()), true, sealed) == 0 &&
        ASN1_OCTET_STRING_set(octets, sealed.Data(), static_cast<int>(sealed.Len())) == 1;
    // The bag takes the X509_SIG over only when creation succeeds; until then shrouded still frees
    // it.
    P12Bag bag(sealed_ok ? PKCS12_SAFEBAG_create0_pkcs8(shrouded.get()) : nullptr);
    if (!bag)
        return w.fail("Error Setting Key PKCS#12 safeBag");
    shrouded.release(); // the bag holds it now
    const fwCert *cert = key.chain.empty() ? nullptr : key.chain[0].get();
    if (!add_attributes(bag.get(), key.name, key.id, cert) ||
        !sk_PKCS12_SAFEBAG_push(w.keys.get(), bag.get()))
        return w.fail("Error Setting Key PKCS#12 safeBag");
    bag.release();
    return 0;
}

// The DER of the AuthenticatedSafe of the two safes into out.
int encode_authsafe(Writer &w, hvBinBuf &out)
{
    P12Safes safes(sk_PKCS7_new_null());
    // The certificate safe comes before the key safe, and both are unencrypted data safes; the
    // keys are protected by their own shrouding.
    for (const P12Bags *bags : {&w.certs, &w.keys}) {
        OsslPtr<PKCS7> safe(PKCS12_pack_p7data(bags->get()));
        if (!safe || !sk_PKCS7_push(safes.get(), safe.get()))
            return w.fail("Error Encoding PKCS#12 SafeContents");
        safe.release(); // the list of safes holds it now
    }
    unsigned char *encoded = nullptr;
    int len = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(safes.get()), &encoded,
                            ASN1_ITEM_rptr(PKCS12_AUTHSAFES));
    OsslBytes<unsigned char> der(encoded);
    if (len <= 0)
        return w.fail("Error Encoding PKCS#12 authenticatedSafe");
    out.Set(der.get(), static_cast<uint32_t>(len));
    return 0;
}

// MacData over the AuthenticatedSafe with a salt of its own; the count is
// written only above 1, its default.
int set_mac(Writer &w, P12_PFX *pfx, const hvBinBuf &authsafe)
{
    unsigned char salt[P12_SALT_LEN];
    unsigned char mac[P12_MAC_LEN];
    X509_ALGOR *alg = nullptr;
    ASN1_OCTET_STRING *digest = nullptr;
    pfx->macdata = P12_MACDATA_new();
    if (pfx->macdata)
        X509_SIG_getm(pfx->macdata->mac, &alg, &digest);
    // The salt is freshly random for each file, and the MAC uses the same iteration count as the
    // key encryption.
    bool ok = pfx->macdata && fwrand_gen(salt, sizeof salt) == 0 &&
              p12__mac(w.pass, salt, sizeof salt, w.iterations, authsafe.Data(),
                       static_cast<int>(authsafe.Len()), mac) == 0;
    if (!ok)
        return w.fail("Memory error. Couldn't create mac for pfx");
    if (X509_ALGOR_set0(alg, OBJ_nid2obj(NID_sha1), V_ASN1_NULL, nullptr) != 1 ||
        ASN1_OCTET_STRING_set(digest, mac, sizeof mac) != 1 ||
        ASN1_OCTET_STRING_set(pfx->macdata->salt, salt, sizeof salt) != 1)
        return w.fail("Memory error. Couldn't create mac for pfx");
    if (w.iterations > 1) {
        pfx->macdata->iterations = ASN1_INTEGER_new();
        if (!pfx->macdata->iterations || ASN1_INTEGER_set(pfx->macdata->iterations, w.iterations) != 1)
            return w.fail("Memory error. Couldn't create mac for pfx");
    }
    return 0;
}

} // namespace

int p12__write(const p12__contents &in, const char *password, int alg, int iterations, hvBinBuf &out,
               fwString &text)
{
    hvBinBuf pass;
    if (fwPKCS12_pass2bmp(password, pass) != 0) {
        text = "Error Encoding PKCS#12 password";
        return -1;
    }
    // Only these two codes are accepted; any other alg value is refused.
    int nid = alg == PKCS12_ENC_RC2_40 ? NID_pbe_WithSHA1And40BitRC2_CBC
              : alg == PKCS12_ENC_3DES ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC
                                       : NID_undef;
    if (nid == NID_undef) {
        text = "Error  encryption Algorithem PKCS#12";
        return -1;
    }
    // Below 1 the MAC would be left empty and the file unreadable; above
    // the reader's bound the file would be refused when read.
    if (iterations < 1 || iterations > P12_MAX_ITERATIONS) {
        text = "Invalid PKCS#12 iteration count";
        return -1;
    }
    // The bag lists own their bags, while written holds pointers into in that are valid only
    // during this call.
    Writer w{pass,
             nid,
             iterations,
             text,
             P12Bags(sk_PKCS12_SAFEBAG_new_null()),
             P12Bags(sk_PKCS12_SAFEBAG_new_null()),
             {}};
    if (!w.certs || !w.keys)
        return w.fail("Memory allocation failure.");
    if (add_certs(w, in) != 0)
        return -1;
    for (const p12__key &key : in.keys)
        if (add_key(w, key) != 0)
            return -1;
    hvBinBuf authsafe;
    if (encode_authsafe(w, authsafe) != 0)
        return -1;
    P12Pfx pfx(P12_PFX_new());
    // The MAC set below covers exactly the authsafe bytes stored here, so check_mac recomputes it
    // over the same input when the file is read.
    if (!pfx || ASN1_INTEGER_set(pfx->version, 3) != 1 ||
        PKCS7_set_type(pfx->authsafe, NID_pkcs7_data) != 1 || !pfx->authsafe->d.data ||
        ASN1_OCTET_STRING_set(pfx->authsafe->d.data, authsafe.Data(), static_cast<int>(authsafe.Len())) != 1)
        return w.fail("Bad PKCS#12 format");
    if (set_mac(w, pfx.get(), authsafe) != 0)
        return -1;
    unsigned char *encoded = nullptr;
    int len = i2d_P12_PFX(pfx.get(), &encoded);
    OsslBytes<unsigned char> der(encoded);
    if (len <= 0)
        return w.fail("Error Encoding PKCS#12 Pfx");
    // out is set only on success; every earlier failure leaves it untouched.
    out.Set(der.get(), static_cast<uint32_t>(len));
    text = "";
    return 0;
}
