/*
 * Feeds OCSP replies to hvOcsp_processReply and checks its return code and the thisUpdate and
 * nextUpdate times it hands back. Replies come from the PKI helper's responder tool, are composed
 * and signed with the OpenSSL OCSP API, or are put together byte by byte with tlv where the API
 * cannot set a field. Each call gets the requested certificates, a root CA whose OCSP server list
 * names the responders it accepts, the issuer certificate and an optional nonce. The time values
 * come back through pointer outputs, which the caller deletes.
 */
#include <gtest/gtest.h>

#include <openssl/ocsp.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "support/test_keys.h"
#include "trust/holder/fwOcspServer.h"
#include "trust/holder/fwPKObjects.h"
#include "trust/holder/fwRootCA.h"
#include "trust/ocsp/ocsp_test_support.h"
#include "trust/pk_object_test_support.h"

namespace {

// The root CA as a key holder has it, naming the OCSP servers whose
// certificates are given.
RootPtr ocsp_root_ca(const Bytes &root, const std::vector<const Bytes *> &servers = {})
{
    // Each server's creator reference is dropped after Add, so the list holds it, and the list is
    // then handed to the root CA's implementation.
    auto *list = new fwPKObjects;
    for (const Bytes *der : servers) {
        CertPtr cert = cert_of(*der);
        auto *server = new fwOcspServer("responder", "http://ocsp.example.test/", cert.get());
        list->Add(server);
        fwFreePKobj(server);
    }
    CertPtr cert = cert_of(root);
    return RootPtr(new fwRootCA(
        new fwRootCA_imp("Test OCSP Root", cert.get(), 0, 0, 255, nullptr, 0, nullptr, 0, 0, list)));
}

// One processing of a reply about one certificate of the root, with the
// times it hands back.
struct Outcome {
    // rc is the call's code. The time pointers stay null unless the call sets them, and the
    // destructor deletes whatever was set.
    int rc;
    long *this_update = nullptr;
    long *next_update = nullptr;

    // The issuer is always the root, so cert_der must be a certificate the root issued; release
    // hands the parsed certificate to requested.
    Outcome(const Bytes &reply, const Bytes &cert_der, fwRootCA *root, const hvBinBuf *nonce)
    {
        OcspPki &pki = OcspPki::get();
        CertPtr issuer = cert_of(pki.root);
        fwCerts requested(1);
        requested.Add(cert_of(cert_der).release());
        rc = hvOcsp_processReply(reply.data(), static_cast<int>(reply.size()), &requested, root, issuer.get(),
                                 nonce, 0, nullptr, &this_update, &next_update);
    }
    ~Outcome()
    {
        delete this_update;
        delete next_update;
    }
};

// Who signs the tool's reply; signer_files maps each to its PEM certificate and key.
enum Signer { kRoot, kDelegated, kExpired, kPlain, kForged, kOwn };

struct SignerFiles {
    std::string pem, key;
};

// The root signs with the rsa2048 test key and every other signer with the ec key. The final
// return is reached only for a value outside the enum.
SignerFiles signer_files(OcspPki &pki, Signer signer)
{
    switch (signer) {
    case kRoot:
        return {pki.root_pem, test_key("rsa2048")};
    case kDelegated:
        return {pki.delegated_pem, test_key("ec")};
    case kExpired:
        return {pki.expired_pem, test_key("ec")};
    case kPlain:
        return {pki.plain_pem, test_key("ec")};
    case kForged:
        return {pki.forged_pem, test_key("ec")};
    case kOwn:
        return {pki.own_pem, test_key("ec")};
    }
    return {};
}

// cert names the OcspPki member asked about, and args go to the tool unchanged. servers lists
// members whose certificates the root CA names as OCSP servers, and foreign_nonce passes the nonce
// of a second request instead of the one answered.
struct ToolCase {
    const char *name;
    Bytes OcspPki::*cert;
    Signer signer;
    const char *args;
    std::vector<Bytes OcspPki::*> servers; // the root CA's OCSP servers
    bool foreign_nonce;
    int rc;
};

} // namespace

// Replies of the tool acting as the responder: statuses, digests, both
// kinds of responder id, each kind of responder and the nonce.
TEST(OcspReply, RepliesOfTheTool)
{
    UtcZone utc;
    OcspPki &pki = OcspPki::get();
    // The three self-signed cases show that a responder certificate the CA did not issue is
    // accepted only when the root CA names that same certificate as an OCSP server.
    const ToolCase cases[] = {
        {"good, signed by the CA", &OcspPki::good, kRoot, "", {}, false, 0},
        {"revoked", &OcspPki::revoked, kRoot, "", {}, false, -991},
        {"unknown", &OcspPki::unknown, kRoot, "", {}, false, -975},
        {"foreign nonce", &OcspPki::good, kRoot, "", {}, true, -966},
        {"SHA-1", &OcspPki::good, kRoot, "-rmd sha1", {}, false, 0},
        {"SHA-512", &OcspPki::good, kRoot, "-rmd sha512", {}, false, 0},
        {"MD5", &OcspPki::good, kRoot, "-rmd md5", {}, false, -966},
        {"named by key", &OcspPki::good, kRoot, "-resp_key_id", {}, false, 0},
        {"the CA's certificate not sent", &OcspPki::good, kRoot, "-resp_no_certs", {}, false, -1000},
        {"delegated", &OcspPki::good, kDelegated, "", {}, false, 0},
        {"delegated, by key, ECDSA with SHA-384",
         &OcspPki::revoked,
         kDelegated,
         "-resp_key_id -rmd sha384",
         {},
         false,
         -991},
        {"delegated, expired", &OcspPki::good, kExpired, "", {}, false, -998},
        {"delegated, forged: issued under the CA's name by another key",
         &OcspPki::good,
         kForged,
         "",
         {},
         false,
         -993},
        {"issued by the CA without the OCSP purpose", &OcspPki::good, kPlain, "", {}, false, -972},
        {"self-signed, no OCSP servers", &OcspPki::good, kOwn, "", {}, false, -972},
        {"self-signed, another OCSP server", &OcspPki::good, kOwn, "", {&OcspPki::delegated}, false, -972},
        {"self-signed, an OCSP server of the CA", &OcspPki::good, kOwn, "", {&OcspPki::own}, false, 0},
    };
    CertPtr root = cert_of(pki.root);
    for (const ToolCase &c : cases) {
        SCOPED_TRACE(c.name);
        CertPtr cert = cert_of(pki.*c.cert);
        // other is built the same way for the same certificate and serves only as the source of a
        // nonce the reply did not echo.
        OcspRequest req(cert.get(), root.get()), other(cert.get(), root.get());
        SignerFiles signer = signer_files(pki, c.signer);
        // The tool answers req's DER, so its reply carries req's nonce; passing other's nonce
        // gives -966.
        Bytes reply = pki.answer(req.der, signer.pem, signer.key, c.args);
        std::vector<const Bytes *> servers;
        for (Bytes OcspPki::*server : c.servers)
            servers.push_back(&(pki.*server));
        RootPtr ca = ocsp_root_ca(pki.root, servers);

        // thisUpdate must lie between 60 seconds before this reading and the time of the check.
        long before = time(nullptr);
        Outcome out(reply, pki.*c.cert, ca.get(), c.foreign_nonce ? other.nonce : req.nonce);
        EXPECT_EQ(out.rc, c.rc);
        // Revoked replies (-991) also hand back both times, and the tool's nextUpdate is exactly
        // 86400 seconds after thisUpdate.
        if (c.rc == 0 || c.rc == -991) {
            ASSERT_NE(out.this_update, nullptr);
            ASSERT_NE(out.next_update, nullptr);
            EXPECT_LE(*out.this_update, time(nullptr));
            EXPECT_GE(*out.this_update, before - 60);
            EXPECT_EQ(*out.next_update - *out.this_update, 86400);
        }
    }
}

namespace {

PkeyPtr root_key()
{
    return read_key(test_key("rsa2048"));
}

// Builds a DER TLV with a definite length: the short form below 128, 0x81 and one octet below 256,
// otherwise 0x82 and two octets. For example, 300 content bytes give 0x82 0x01 0x2c.
Bytes tlv(unsigned char tag, const Bytes &content)
{
    Bytes out{tag};
    if (content.size() < 0x80) {
        out.push_back(static_cast<unsigned char>(content.size()));
    } else if (content.size() < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<unsigned char>(content.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(content.size() >> 8));
        out.push_back(static_cast<unsigned char>(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Takes a by value so it can append b and return the joined bytes.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// encode allocates the DER buffer in the i2d style. A length of 0 or less gives an empty vector,
// and OPENSSL_free also accepts the null buffer left then.
template <typename T, typename Enc> Bytes der_of(const T *value, Enc encode)
{
    unsigned char *der = nullptr;
    int len = encode(value, &der);
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    return out;
}

// Encodes and then frees resp, so the caller gives up the response.
Bytes response_der(OCSP_RESPONSE *resp)
{
    Bytes out =
        der_of(resp, [](const OCSP_RESPONSE *r, unsigned char **d) { return i2d_OCSP_RESPONSE(r, d); });
    OCSP_RESPONSE_free(resp);
    return out;
}

// A CertID of the certificate issued by the root with hashes of md; alg,
// when given, replaces the digest's identifier (of the same length).
OCSP_CERTID *cert_id(const Bytes &cert, const EVP_MD *md, const Bytes &alg = {})
{
    OcspPki &pki = OcspPki::get();
    X509Ptr x = x509_of(cert), ca = x509_of(pki.root);
    OCSP_CERTID *id = OCSP_cert_to_id(md, x.get(), ca.get());
    if (alg.empty())
        return id;
    Bytes der = der_of(id, [](const OCSP_CERTID *c, unsigned char **d) { return i2d_OCSP_CERTID(c, d); });
    OCSP_CERTID_free(id);
    // SEQUENCE, SEQUENCE, then the identifier, all with short lengths.
    EXPECT_EQ(der[4], 0x06);
    // der[5] is the identifier's length octet, so tag, length and content must equal alg's size
    // before alg overwrites it in place and every outer length stays right. SHA-1's identifier has
    // 5 content octets, 7 in all, the size of odd_alg, and SHA-256's 9 match odd_long_alg's 11.
    EXPECT_EQ(der[5] + 2u, alg.size());
    std::copy(alg.begin(), alg.end(), der.begin() + 4);
    const unsigned char *p = der.data();
    // The patched bytes are decoded into a new CertID; signed_reply frees each one after adding
    // its status.
    return d2i_OCSP_CERTID(nullptr, &p, static_cast<long>(der.size()));
}

// How a composed reply returns the nonce: not at all, as the extnValue's
// octets, or wrapped in a further OCTET STRING.
enum NonceEcho { kNoNonce, kRawNonce, kWrappedNonce };

struct BuiltCase {
    const char *name;
    std::vector<OCSP_CERTID *> ids; // one good SingleResponse each
    NonceEcho nonce;
    bool next_update;
    std::vector<const Bytes *> requested;
    int rc;
};

// A response the root signs with SHA-256 and its certificate attached.
Bytes signed_reply(const std::vector<OCSP_CERTID *> &ids, const hvBinBuf &nonce, NonceEcho echo,
                   bool next_update)
{
    OcspPki &pki = OcspPki::get();
    OCSP_BASICRESP *basic = OCSP_BASICRESP_new();
    // thisUpdate is now and nextUpdate an hour later, the 3600 seconds ComposedReplies expects.
    ASN1_TIME *now = X509_gmtime_adj(nullptr, 0), *next = X509_gmtime_adj(nullptr, 3600);
    for (OCSP_CERTID *id : ids) {
        // add1 copies the id and the times into the response, so they are freed right after.
        OCSP_basic_add1_status(basic, id, V_OCSP_CERTSTATUS_GOOD, 0, nullptr, now,
                               next_update ? next : nullptr);
        OCSP_CERTID_free(id);
    }
    ASN1_TIME_free(now);
    ASN1_TIME_free(next);
    if (echo == kWrappedNonce)
        OCSP_basic_add1_nonce(basic, const_cast<unsigned char *>(nonce.Data()),
                              static_cast<int>(nonce.Len()));
    // Built by hand so that extnValue holds the nonce octets directly, without the OCTET STRING
    // the library helper adds around them.
    if (echo == kRawNonce) {
        ASN1_OCTET_STRING *value = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(value, nonce.Data(), static_cast<int>(nonce.Len()));
        X509_EXTENSION *ext = X509_EXTENSION_create_by_NID(nullptr, NID_id_pkix_OCSP_Nonce, 0, value);
        OCSP_BASICRESP_add_ext(basic, ext, -1);
        X509_EXTENSION_free(ext);
        ASN1_OCTET_STRING_free(value);
    }
    X509Ptr ca = x509_of(pki.root);
    PkeyPtr key = root_key();
    EXPECT_EQ(OCSP_basic_sign(basic, ca.get(), key.get(), EVP_sha256(), nullptr, 0), 1);
    OCSP_RESPONSE *resp = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
    OCSP_BASICRESP_free(basic);
    return response_der(resp);
}

} // namespace

// Replies the TLS library composes: no nonce, CertIDs of other digests,
// replies that do not cover the request, no nextUpdate.
TEST(OcspReply, ComposedReplies)
{
    OcspPki &pki = OcspPki::get();
    // Digests the client does not know, as long as SHA-1's and SHA-256's
    // identifiers.
    const Bytes odd_alg = {0x06, 0x05, 0x2a, 0x03, 0x04, 0x05, 0x06};
    const Bytes odd_long_alg = {0x06, 0x09, 0x2a, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a};
    // A wrapped nonce gives -966, while no echo or a raw echo passes. The reply must answer every
    // requested certificate: an answer for another certificate or a missing one gives -973, while
    // two answers in another order than asked still pass.
    const BuiltCase cases[] = {
        {"no nonce echoed", {cert_id(pki.good, EVP_sha1())}, kNoNonce, true, {&pki.good}, 0},
        {"nonce wrapped again", {cert_id(pki.good, EVP_sha1())}, kWrappedNonce, true, {&pki.good}, -966},
        {"nonce echoed", {cert_id(pki.good, EVP_sha1())}, kRawNonce, true, {&pki.good}, 0},
        {"no nextUpdate", {cert_id(pki.good, EVP_sha1())}, kRawNonce, false, {&pki.good}, 0},
        {"SHA-256 CertID", {cert_id(pki.good, EVP_sha256())}, kRawNonce, true, {&pki.good}, 0},
        {"unknown digest, SHA-1 hashes",
         {cert_id(pki.good, EVP_sha1(), odd_alg)},
         kRawNonce,
         true,
         {&pki.good},
         0},
        // SHA-1 is the only fallback, so SHA-256 hashes cannot match.
        {"unknown digest, SHA-256 hashes",
         {cert_id(pki.good, EVP_sha256(), odd_long_alg)},
         kRawNonce,
         true,
         {&pki.good},
         -973},
        {"another certificate answered",
         {cert_id(pki.unknown, EVP_sha1())},
         kRawNonce,
         true,
         {&pki.good},
         -973},
        {"fewer answers than asked",
         {cert_id(pki.good, EVP_sha1())},
         kRawNonce,
         true,
         {&pki.good, &pki.unknown},
         -973},
        {"two answered, two asked",
         {cert_id(pki.unknown, EVP_sha1()), cert_id(pki.good, EVP_sha1())},
         kRawNonce,
         true,
         {&pki.good, &pki.unknown},
         0},
    };
    CertPtr root = cert_of(pki.root);
    for (const BuiltCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The same 16-byte nonce goes into the reply and into processing, so the cases differ only
        // in how it is echoed.
        hvBinBuf nonce(reinterpret_cast<const unsigned char *>("0123456789abcdef"), 16);
        Bytes reply = signed_reply(c.ids, nonce, c.nonce, c.next_update);
        fwCerts requested(2);
        for (const Bytes *der : c.requested)
            requested.Add(cert_of(*der).release());
        RootPtr ca = ocsp_root_ca(pki.root);
        long *this_update = nullptr, *next_update = nullptr;
        EXPECT_EQ(hvOcsp_processReply(reply.data(), static_cast<int>(reply.size()), &requested, ca.get(),
                                      root.get(), &nonce, 0, nullptr, &this_update, &next_update),
                  c.rc);
        // Times are checked only for successful cases: nextUpdate comes back exactly when the
        // reply has one.
        if (c.rc == 0) {
            EXPECT_NE(this_update, nullptr);
            EXPECT_EQ(next_update != nullptr, c.next_update);
            if (this_update && next_update) {
                EXPECT_EQ(*next_update - *this_update, 3600);
            }
        }
        delete this_update;
        delete next_update;
    }
}

// A reply whose status is not successful ends the processing with the
// status's code, before anything else is looked at.
TEST(OcspReply, StatusesOtherThanSuccessful)
{
    const struct {
        int status;
        int rc;
    } cases[] = {
        {OCSP_RESPONSE_STATUS_MALFORMEDREQUEST, -981},
        {OCSP_RESPONSE_STATUS_INTERNALERROR, -980},
        {OCSP_RESPONSE_STATUS_TRYLATER, -979},
        {4, -966},
        {OCSP_RESPONSE_STATUS_SIGREQUIRED, -978},
        {OCSP_RESPONSE_STATUS_UNAUTHORIZED, -977},
        {7, -966},
    };
    OcspPki &pki = OcspPki::get();
    CertPtr root = cert_of(pki.root);
    fwCerts requested(1);
    requested.Add(cert_of(pki.good).release());
    // Each status maps alone through convertResponseStatuse. A reply built from it has no basic
    // response, and processing must give the same code with no root CA, nonce or time outputs. 4
    // and 7, which have no named status here, give -966, as does -1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(convertResponseStatuse(c.status), c.rc);
        Bytes reply = response_der(OCSP_response_create(c.status, nullptr));
        EXPECT_EQ(hvOcsp_processReply(reply.data(), static_cast<int>(reply.size()), &requested, nullptr,
                                      root.get(), nullptr, 0, nullptr, nullptr, nullptr),
                  c.rc);
    }
    EXPECT_EQ(convertResponseStatuse(OCSP_RESPONSE_STATUS_SUCCESSFUL), 0);
    EXPECT_EQ(convertResponseStatuse(-1), -966);
}

// Replies that are not whole, not of the basic kind, not signed by the
// responder or of another version.
TEST(OcspReply, MalformedReplies)
{
    OcspPki &pki = OcspPki::get();
    CertPtr root = cert_of(pki.root), cert = cert_of(pki.good);
    OcspRequest req(cert.get(), root.get());
    Bytes good = pki.answer(req.der, pki.root_pem, test_key("rsa2048"));

    // trailing, truncated and forged each differ from the good reply by a single byte.
    Bytes trailing = good + Bytes{0};
    Bytes truncated(good.begin(), good.end() - 1);
    // The signature's last octet flipped.
    Bytes forged = good;
    {
        // The signature's bytes are found by decoding the reply and searching its DER for them,
        // and then the last octet is flipped in the copy.
        const unsigned char *p = good.data();
        OCSP_RESPONSE *resp = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(good.size()));
        OCSP_BASICRESP *basic = OCSP_response_get1_basic(resp);
        const ASN1_OCTET_STRING *sig = OCSP_resp_get0_signature(basic);
        const unsigned char *sig_end = ASN1_STRING_get0_data(sig) + ASN1_STRING_length(sig);
        auto at = std::search(forged.begin(), forged.end(), ASN1_STRING_get0_data(sig), sig_end);
        ASSERT_NE(at, forged.end());
        at[ASN1_STRING_length(sig) - 1] ^= 1;
        OCSP_BASICRESP_free(basic);
        OCSP_RESPONSE_free(resp);
    }
    // Outer structures by hand: an ENUMERATED status of 0, then responseBytes with a response type
    // identifier and an OCTET STRING response, whose one-byte content decodes as nothing.
    const Bytes successful = tlv(0x0a, {0});
    const Bytes basic_type = tlv(0x06, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01});
    const Bytes other_type = tlv(0x06, {0x2a, 0x03, 0x04});

    const struct {
        const char *name;
        Bytes reply;
        int rc;
    } cases[] = {
        {"no bytes", {}, -1000},
        {"not DER", {'o', 'c', 's', 'p'}, -983},
        {"a byte after the response", trailing, -983},
        {"one byte short", truncated, -983},
        {"successful without responseBytes", tlv(0x30, successful), -966},
        {"another response type", tlv(0x30, successful + tlv(0xa0, tlv(0x30, other_type + tlv(0x04, {0})))),
         -966},
        {"a basic response that does not decode",
         tlv(0x30, successful + tlv(0xa0, tlv(0x30, basic_type + tlv(0x04, {0})))), -983},
        {"a bad signature", forged, -993},
    };
    // A good reply read against no certificate asked about answers nothing.
    RootPtr ca = ocsp_root_ca(pki.root);
    // With no certificate requested, the good reply gives -1000, the same code as an empty reply.
    fwCerts none(1);
    EXPECT_EQ(hvOcsp_processReply(good.data(), static_cast<int>(good.size()), &none, ca.get(), root.get(),
                                  req.nonce, 0, nullptr, nullptr, nullptr),
              -1000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fwCerts requested(1);
        requested.Add(cert_of(pki.good).release());
        RootPtr ca = ocsp_root_ca(pki.root);
        // An empty case passes a null pointer with length 0, not data() of an empty vector.
        EXPECT_EQ(hvOcsp_processReply(c.reply.empty() ? nullptr : c.reply.data(),
                                      static_cast<int>(c.reply.size()), &requested, ca.get(), root.get(),
                                      req.nonce, 0, nullptr, nullptr, nullptr),
                  c.rc);
    }
}

// The version of tbsResponseData, which the TLS library cannot set: the
// root's reply taken apart and signed again with a version field.
TEST(OcspReply, OnlyVersionOneIsSupported)
{
    OcspPki &pki = OcspPki::get();
    CertPtr root = cert_of(pki.root);
    // A reply without a nonce to start from. Its tbsResponseData and signature algorithm are kept,
    // and its signature is discarded.
    Bytes plain = signed_reply({cert_id(pki.good, EVP_sha1())}, hvBinBuf(), kNoNonce, true);
    const unsigned char *p = plain.data();
    OCSP_RESPONSE *resp = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(plain.size()));
    OCSP_BASICRESP *basic = OCSP_response_get1_basic(resp);
    Bytes tbs = der_of(OCSP_resp_get0_respdata(basic),
                       [](const OCSP_RESPDATA *d, unsigned char **o) { return i2d_OCSP_RESPDATA(d, o); });
    Bytes alg = der_of(OCSP_resp_get0_tbs_sigalg(basic),
                       [](const X509_ALGOR *a, unsigned char **o) { return i2d_X509_ALGOR(a, o); });
    OCSP_BASICRESP_free(basic);
    OCSP_RESPONSE_free(resp);
    // The contents of tbsResponseData after its SEQUENCE header.
    size_t header = tbs[1] & 0x80 ? 2 + (tbs[1] & 0x7f) : 2;
    Bytes fields(tbs.begin() + static_cast<long>(header), tbs.end());

    const struct {
        int version;
        int rc;
    } cases[] = {{0, 0}, {1, -966}, {-1, -966}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // The version goes into the explicit [0] tag ahead of the kept fields, which changes the
        // signed data, so it must be signed again.
        Bytes data = tlv(0x30, tlv(0xa0, tlv(0x02, {static_cast<unsigned char>(c.version)})) + fields);
        PkeyPtr key = root_key();
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        size_t sig_len = 0;
        ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key.get()), 1);
        ASSERT_EQ(EVP_DigestSign(ctx, nullptr, &sig_len, data.data(), data.size()), 1);
        Bytes sig(sig_len + 1, 0); // the BIT STRING's unused-bits octet first
        ASSERT_EQ(EVP_DigestSign(ctx, sig.data() + 1, &sig_len, data.data(), data.size()), 1);
        EVP_MD_CTX_free(ctx);
        // The second call sets sig_len to the signature's actual length, which may be below the
        // first estimate.
        sig.resize(sig_len + 1);
        // Reassembled by hand: the status, then responseBytes with the basic type, holding data,
        // algorithm, signature and the root certificate in [0].
        Bytes reply = tlv(
            0x30, tlv(0x0a, {0}) +
                      tlv(0xa0, tlv(0x30, tlv(0x06, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01}) +
                                              tlv(0x04, tlv(0x30, data + alg + tlv(0x03, sig) +
                                                                      tlv(0xa0, tlv(0x30, pki.root)))))));
        fwCerts requested(1);
        requested.Add(cert_of(pki.good).release());
        RootPtr ca = ocsp_root_ca(pki.root);
        EXPECT_EQ(hvOcsp_processReply(reply.data(), static_cast<int>(reply.size()), &requested, ca.get(),
                                      root.get(), nullptr, 0, nullptr, nullptr, nullptr),
                  c.rc);
    }
}
