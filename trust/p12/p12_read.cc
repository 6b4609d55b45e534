// Reading a PKCS#12 buffer: the PFX, its MAC, the safes of the
// AuthenticatedSafe and their bags.
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "trust/p12/fwPKCS12.h"
#include "trust/p12/internal/p12_asn.h"
#include "trust/p12/internal/p12_contents.h"
#include "trust/p12/internal/p12_owners.h"
#include "trust/p12/internal/p12_pbe.h"

namespace {

// Parses a DER PKCS#12 buffer into p12__contents. p12__read decodes the PFX and, when a password
// is given, checks its MAC. It then decodes the AuthenticatedSafe from the authSafe's data octets
// and hands each safe to read_safe. A Reader carries the password form, the contents built so far,
// the caller's error text and a bag count shared across all safes. read_safe decrypts encrypted
// safes, read_safe_contents decodes their bag lists, and read_bag sends each bag to key or
// certificate parsing. The first failure stops the read with the text set, and the contents reach
// the caller only after every safe is read and p12__link has run.
const char kDecodeError[] = "Error decoding PKCS#12 file";
const char kDecryptError[] = "Failed to decrypt PKCS#12 key";
const char kCorrupted[] = "Corrupted PKCS#12 file";
// A key file holds a key or a few with their chains; far more bags only
// make the chain building slow.
const int kMaxBags = 1024;

// Set only when the recomputed MAC differs from the stored one; every other MAC failure has its
// own text.
const char kWrongPassword[] = "The password you have typed is incorrect. \nPlease note that the password is "
                              "case-sensitive.\nMake sure the Caps Lock is not accidentally on.";

// One read: the password form (null without a password), the working
// contents and the error text.
struct Reader {
    // Null when p12__read got no password; encrypted safes and shrouded key bags are then skipped
    // rather than failed.
    const hvBinBuf *pass;
    // Filled bag by bag and moved to the caller only when the whole read succeeds, so a failed
    // read leaves the caller's contents as they were.
    p12__contents work;
    fwString &text;
    int bags = 0; // read so far, in every safe

    // Writes the reason into the caller's text and returns -1, so each failure path ends with a
    // single return.
    int fail(const char *reason)
    {
        text = reason;
        return -1;
    }
};

std::string oid_text(const ASN1_OBJECT *oid)
{
    // The last argument asks OBJ_obj2txt for the dotted numeric form rather than a name; the
    // result only feeds debug text about unknown types.
    char text[80];
    OBJ_obj2txt(text, sizeof text, oid, 1);
    return text;
}

// The authSafe's octets: present only when its content type is data.
const ASN1_OCTET_STRING *authsafe_octets(const P12_PFX *pfx)
{
    const PKCS7 *p7 = pfx->authsafe;
    return p7 && OBJ_obj2nid(p7->type) == NID_pkcs7_data ? p7->d.data : nullptr;
}

// Recomputes the MAC over the authSafe's data octets with the stored salt and iteration count,
// then compares it with the stored digest; every failure sets text and returns -1.
int check_mac(const P12_PFX *pfx, const hvBinBuf &pass, fwString &text)
{
    static const char who[] = "check_mac";
    const P12_MACDATA *macdata = pfx->macdata;
    const ASN1_OCTET_STRING *digest = nullptr;
    if (macdata && macdata->mac)
        X509_SIG_get0(macdata->mac, nullptr, &digest);
    // digest can only be set when macdata is non-null, so the salt check never dereferences a
    // missing MacData.
    if (!digest || !macdata->salt) {
        P12_DEBUG("%s: bad pointers", who);
        text = kCorrupted;
        return -1;
    }
    const ASN1_OCTET_STRING *octets = authsafe_octets(pfx);
    if (!octets) {
        P12_DEBUG("%s: pfx contains bad data", who);
        text = kCorrupted;
        return -1;
    }
    // The compare below reads P12_MAC_LEN bytes from the stored digest, so any other length is
    // refused before it.
    int digest_len = ASN1_STRING_length(digest);
    if (digest_len != P12_MAC_LEN) {
        char reason[64];
        snprintf(reason, sizeof reason, "Unexpected digest len %d", digest_len);
        text = reason;
        return -1;
    }
    // A negative result marks a count that cannot be used, so the MAC is never computed with it.
    int iterations = p12__iterations(macdata->iterations);
    if (iterations < 0) {
        P12_DEBUG("%s: iteration count out of range", who);
        text = kCorrupted;
        return -1;
    }
    P12_DEBUG("# of iterations: %d", iterations);
    unsigned char mac[P12_MAC_LEN];
    int rc = p12__mac(pass, ASN1_STRING_get0_data(macdata->salt), ASN1_STRING_length(macdata->salt),
                      iterations, ASN1_STRING_get0_data(octets), ASN1_STRING_length(octets), mac);
    if (rc != 0) {
        // p12__mac returns -1 for a memory failure and any other nonzero value for an internal
        // one.
        text = rc == -1 ? "Memory error. Couldn't authenticate PKCS#12 file"
                        : "Internal error. Couldn't authenticate PKCS#12 file";
        return -1;
    }
    // In constant time: a compare that stops at the first differing byte
    // tells a caller who can time it how much of a forged MAC is right.
    if (CRYPTO_memcmp(mac, ASN1_STRING_get0_data(digest), P12_MAC_LEN) != 0) {
        text = kWrongPassword;
        return -1;
    }
    P12_DEBUG("PKCS#12 file authenticated successfully");
    return 0;
}

// Each field stays empty when the bag has no such attribute; entry_with carries both into a
// contents entry.
struct BagAttributes {
    std::optional<std::string> name;
    hvBinBuf id;
};

// The bag's friendlyName and localKeyID, each from its first value; -1
// for a localKeyID that is not an octet string.
int read_attributes(const PKCS12_SAFEBAG *bag, BagAttributes &out)
{
    const STACK_OF(X509_ATTRIBUTE) *attributes = PKCS12_SAFEBAG_get0_attrs(bag);
    // Only value 0 of each attribute is read; when an attribute appears twice, the later one
    // replaces the earlier.
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
        X509_ATTRIBUTE *attribute = sk_X509_ATTRIBUTE_value(attributes, i);
        const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(attribute, 0);
        if (!value)
            continue;
        switch (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute))) {
        case NID_localKeyID:
            P12_TOPIC(out.id.IsEmpty() ? "Local key ID found" : "Already have Local key ID");
            // A localKeyID of any other type fails the whole bag, and read_bag turns the -1 into
            // its parsing error.
            if (value->type != V_ASN1_OCTET_STRING)
                return -1;
            out.id.Set(ASN1_STRING_get0_data(value->value.octet_string),
                       static_cast<uint32_t>(ASN1_STRING_length(value->value.octet_string)));
            break;
        case NID_friendlyName: {
            P12_TOPIC(out.name ? "Already have firendly name" : "Friendly name found");
            char *name = FriendlyName2str(value);
            P12_TOPIC("Name: %s", name ? name : "<No name>");
            // A friendlyName that FriendlyName2str cannot convert clears any name read earlier;
            // the converted string is copied before it is freed.
            out.name = name ? std::optional<std::string>(name) : std::nullopt;
            free(name);
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

// An entry of the contents with the bag's attributes.
template <class Entry> Entry entry_with(BagAttributes &attributes)
{
    Entry entry;
    // The name is moved out, leaving the attributes without one; the id is copied.
    entry.name = std::move(attributes.name);
    entry.id.Set(attributes.id);
    return entry;
}

int add_key(Reader &r, const PKCS8_PRIV_KEY_INFO *info, BagAttributes &attributes, const char *reason)
{
    // The same reason covers a null info (no PKCS#8 in the bag, or a failed decode) and a key that
    // cannot be built from it.
    fwPKobjPtr<fwPubKey> key(info ? fwPubKeyfromPKCS8(info) : nullptr);
    if (!key)
        return r.fail(reason);
    r.work.keys.push_back(entry_with<p12__key>(attributes));
    r.work.keys.back().key = std::move(key);
    return 0;
}

int read_shrouded_key(Reader &r, const PKCS12_SAFEBAG *bag, BagAttributes &attributes)
{
    static const char reason[] = "Failed to create RSA key from bag (shrouded PKCS#8)";
    const X509_SIG *shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag);
    const X509_ALGOR *alg = nullptr;
    const ASN1_OCTET_STRING *octets = nullptr;
    if (shrouded)
        X509_SIG_get0(shrouded, &alg, &octets);
    hvBinBuf plain;
    // r.pass is non-null here because read_bag skips shrouded bags without a password; false
    // selects decryption, and the plain bytes are then decoded as PrivateKeyInfo.
    if (!alg || !octets ||
        p12__pbe_crypt(alg, *r.pass, ASN1_STRING_get0_data(octets), ASN1_STRING_length(octets), false,
                       plain) != 0)
        return r.fail(reason);
    P12KeyInfo info(static_cast<PKCS8_PRIV_KEY_INFO *>(
        p12__d2i_whole(ASN1_ITEM_rptr(PKCS8_PRIV_KEY_INFO), plain.Data(), plain.Len())));
    return add_key(r, info.get(), attributes, reason);
}

int read_cert(Reader &r, const PKCS12_SAFEBAG *bag, BagAttributes &attributes)
{
    P12X509 x509(PKCS12_SAFEBAG_get1_cert(bag));
    unsigned char *encoded = nullptr;
    // The bag's X509 is re-encoded to DER because fwCert is built from DER bytes; a failed encode
    // gives -1 and so no certificate.
    int len = x509 ? i2d_X509(x509.get(), &encoded) : -1;
    OsslBytes<unsigned char> der(encoded);
    fwPKobjPtr<fwCert> cert(len > 0 ? new fwCert(der.get(), static_cast<unsigned>(len)) : nullptr);
    if (!cert || !cert->OK())
        return r.fail("Failed to parse certificate from bag");
    r.work.certs.push_back(entry_with<p12__cert>(attributes));
    r.work.certs.back().cert = std::move(cert);
    return 0;
}

int read_bag(Reader &r, const PKCS12_SAFEBAG *bag)
{
    BagAttributes attributes;
    if (read_attributes(bag, attributes) != 0)
        return r.fail("Failed to create RSA key from bag (parsing error)");
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
    case NID_keyBag:
        return add_key(r, PKCS12_SAFEBAG_get0_p8inf(bag), attributes, "Failed to create RSA key from bag");
    case NID_pkcs8ShroudedKeyBag:
        // Without a password the key cannot be decrypted, so it is left out and the read goes on.
        if (!r.pass) {
            P12_TOPIC("Shrouded key skipped: no password");
            return 0;
        }
        return read_shrouded_key(r, bag, attributes);
    case NID_certBag:
        return read_cert(r, bag, attributes);
    default:
        P12_TOPIC("Unknown bag %s", oid_text(PKCS12_SAFEBAG_get0_type(bag)).c_str());
        // Any bag type other than these three fails the whole read instead of being skipped.
        return r.fail("Failed to parse PKCS#12 file: unknown bag type");
    }
}

int read_safe_contents(Reader &r, const unsigned char *der, int len)
{
    P12Bags bags(
        static_cast<STACK_OF(PKCS12_SAFEBAG) *>(p12__d2i_whole(ASN1_ITEM_rptr(PKCS12_SAFEBAGS), der, len)));
    if (!bags)
        return r.fail("Failed to decode PKCS#12 safe contents");
    // The count is added before any bag of this safe is parsed. For example, after 1000 bags a
    // safe of 30 gives 1030, and that safe is refused whole.
    r.bags += sk_PKCS12_SAFEBAG_num(bags.get());
    if (r.bags > kMaxBags) {
        P12_DEBUG("read_safe_contents: more than %d bags", kMaxBags);
        return r.fail("Failed to decode PKCS#12 safe contents");
    }
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags.get()); ++i)
        if (read_bag(r, sk_PKCS12_SAFEBAG_value(bags.get(), i)) != 0)
            return -1;
    return 0;
}

int read_safe(Reader &r, const PKCS7 *safe)
{
    switch (OBJ_obj2nid(safe->type)) {
    case NID_pkcs7_data:
        P12_DEBUG("Safe with unencrypted data:");
        if (!safe->d.data)
            return r.fail(kDecryptError);
        return read_safe_contents(r, ASN1_STRING_get0_data(safe->d.data), ASN1_STRING_length(safe->d.data));
    case NID_pkcs7_encrypted: {
        // Without a password an encrypted safe is skipped and the read goes on with the next one.
        if (!r.pass)
            return 0;
        P12_DEBUG("Safe with encrypted data:");
        const PKCS7_ENC_CONTENT *content = safe->d.encrypted ? safe->d.encrypted->enc_data : nullptr;
        hvBinBuf plain;
        if (!content || !content->algorithm || !content->enc_data ||
            p12__pbe_crypt(content->algorithm, *r.pass, ASN1_STRING_get0_data(content->enc_data),
                           ASN1_STRING_length(content->enc_data), false, plain) != 0)
            return r.fail(kDecryptError);
        return read_safe_contents(r, plain.Data(), static_cast<int>(plain.Len()));
    }
    default:
        P12_DEBUG("Unknown type %s", oid_text(safe->type).c_str());
        // Any other content type, enveloped data included, fails with the decrypt text.
        return r.fail(kDecryptError);
    }
}

} // namespace

int p12__read(const unsigned char *data, size_t len, const char *password, p12__contents &out, fwString &text)
{
    hvBinBuf pass;
    if (password && fwPKCS12_pass2bmp(password, pass) != 0) {
        text = "Error Encoding PKCS#12  password";
        return -1;
    }
    // Later stages handle lengths as int, so a longer buffer is refused here rather than
    // truncated.
    if (!data || len == 0 || len > INT_MAX) {
        text = kDecodeError;
        return -1;
    }
    P12Pfx pfx(static_cast<P12_PFX *>(p12__d2i_whole(ASN1_ITEM_rptr(P12_PFX), data, static_cast<long>(len))));
    if (!pfx) {
        text = kDecodeError;
        return -1;
    }
    // The MAC is checked before any safe is read, so a wrong password is reported as such rather
    // than as a decrypt failure; without a password no MAC is checked.
    if (password && check_mac(pfx.get(), pass, text) != 0)
        return -1;
    // A null here, from a missing authSafe or one whose type is not data, is reported as a decode
    // error.
    const ASN1_OCTET_STRING *octets = authsafe_octets(pfx.get());
    P12Safes safes(octets ? static_cast<STACK_OF(PKCS7) *>(p12__d2i_whole(ASN1_ITEM_rptr(PKCS12_AUTHSAFES),
                                                                          ASN1_STRING_get0_data(octets),
                                                                          ASN1_STRING_length(octets)))
                          : nullptr);
    if (!safes) {
        text = kDecodeError;
        return -1;
    }
    Reader r{password ? &pass : nullptr, {}, text, 0};
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        P12_DEBUG("\n\nParsing safe %d\n", i + 1);
        if (read_safe(r, sk_PKCS7_value(safes.get(), i)) != 0)
            return -1;
    }
    // p12__link runs on the complete contents, after bags from every safe are in.
    p12__link(r.work);
    out = std::move(r.work);
    // On success the text is cleared.
    text = "";
    return 0;
}
