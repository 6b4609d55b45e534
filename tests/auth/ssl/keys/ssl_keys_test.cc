// Certificates and names between the two worlds, the certificate error of a
// validation result, and the params' key holder, client certificate and
// extra chain.
#include "auth/ssl/keys/hvxssl_keys.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/dh/hvxssl_dh.h"
#include "auth/ssl/keys/hvxssl_certs.h"
#include "auth/ssl/keys/internal/ssl_own_forms.h"
#include "auth/ssl/keys/ssl_keys_test_support.h"
#include "auth/ssl/ssl_test_support.h"
#include "cert/dn/fwdn.h"
#include "cert/dn/fwdn_list.h"
#include "crypto/util/ossl_owner.h"
#include "trust/validate/fwValidationRC.h"

namespace {

Bytes der_of(X509 *cert)
{
    unsigned char *der = nullptr;
    int len = i2d_X509(cert, &der);
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    return out;
}

Bytes der_of(const X509_NAME *name)
{
    unsigned char *der = nullptr;
    int len = i2d_X509_NAME(name, &der);
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    return out;
}

// The subjects of the context's extra chain certificates, in order.
std::vector<std::string> extra_chain(SSL_CTX *ctx)
{
    STACK_OF(X509) *extra = nullptr;
    SSL_CTX_get_extra_chain_certs_only(ctx, &extra);
    return subjects_of(extra);
}

const std::string kRoot = "/CN=Keys Root/O=Example", kInter = "/CN=Keys Intermediate/O=Example";

// The tool's DER through both conversions comes back byte for byte, and
// the subject name both ways agrees with the tool's.
TEST(SslKeys, CertificatesAndNamesRoundTrip)
{
    const SslPki &pki = SslPki::get();
    for (const Bytes *der : {&pki.root, &pki.inter, &pki.leaf}) {
        X509Ptr x509 = x509_of(*der);
        ASSERT_TRUE(x509);
        PkiPtr<fwCert> cert(hvxSSL_X509toFwCert(x509.get()));
        ASSERT_TRUE(cert);
        EXPECT_EQ(Bytes(cert->GetBuf(), cert->GetBuf() + cert->BufLen()), *der);
        X509Ptr back(hvxSSL_fwCert2X509(cert.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(der_of(back.get()), *der);

        std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(hvxSSL_fwDN2oslNAME(cert->Subject()),
                                                                   X509_NAME_free);
        ASSERT_TRUE(name);
        EXPECT_EQ(der_of(name.get()), der_of(X509_get_subject_name(x509.get())));
        std::unique_ptr<fwDN> dn(hvxSSL_oslNAME2fwDN(X509_get_subject_name(x509.get())));
        ASSERT_TRUE(dn);
        EXPECT_EQ(dn->Equal(*cert->Subject()), 1);
    }
    EXPECT_EQ(hvxSSL_X509toFwCert(nullptr), nullptr);
    EXPECT_EQ(hvxSSL_fwCert2X509(nullptr), nullptr);
    EXPECT_EQ(hvxSSL_fwDN2oslNAME(nullptr), nullptr);
    EXPECT_EQ(hvxSSL_oslNAME2fwDN(nullptr), nullptr);
    fwDN invalid;
    EXPECT_EQ(hvxSSL_fwDN2oslNAME(&invalid), nullptr);
}

// Certificates met again are taken from what the process decoded before:
// two that share subject, issuer, key and length but not their serial
// each come back as themselves, in any order, and one released leaves
// the other of the same bytes whole.
TEST(SslKeys, CertificatesMetAgainComeBackAsThemselves)
{
    ToolCerts tool;
    std::string root_pem = tool.pem_file("root", SslPki::get().root);
    Bytes twins[2];
    const char *serials[2] = {"0x31", "0x32"};
    for (int i = 0; i < 2; ++i)
        twins[i] = tool.issued(test_key("rsa1024"), "/CN=twin.example.test/O=Example", root_pem,
                               test_key("rsa2048"), {"keyUsage = digitalSignature"}, serials[i]);
    ASSERT_EQ(twins[0].size(), twins[1].size());
    ASSERT_NE(twins[0], twins[1]);

    // Each twin in turn, the first one released after the second call.
    std::vector<PkiPtr<fwCert>> held;
    int turn = 0;
    for (int i : {0, 1, 1, 0, 0}) {
        X509Ptr x509 = x509_of(twins[i]);
        ASSERT_TRUE(x509);
        held.emplace_back(hvxSSL_X509toFwCert(x509.get()));
        ASSERT_TRUE(held.back()) << "turn " << turn;
        EXPECT_EQ(Bytes(held.back()->GetBuf(), held.back()->GetBuf() + held.back()->BufLen()), twins[i])
            << "turn " << turn;
        int serial = 0;
        EXPECT_EQ(held.back()->SerialNum(serial), 0);
        EXPECT_EQ(serial, i == 0 ? 0x31 : 0x32) << "turn " << turn;
        if (++turn == 2)
            held.front().reset();
    }
}

TEST(SslKeys, NameListKeepsTheServersOrder)
{
    const SslPki &pki = SslPki::get();
    STACK_OF(X509_NAME) *names = sk_X509_NAME_new_null();
    for (const Bytes *der : {&pki.inter, &pki.root})
        sk_X509_NAME_push(names, X509_NAME_dup(X509_get_subject_name(x509_of(*der).get())));
    std::unique_ptr<fwDNList> list(hvxSSL_oslNAMEs2fwDNs(names));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Get(0)->Equal(*cert_of(pki.inter)->Subject()), 1);
    EXPECT_EQ(list->Get(1)->Equal(*cert_of(pki.root)->Subject()), 1);
    sk_X509_NAME_pop_free(names, X509_NAME_free);

    STACK_OF(X509_NAME) *empty = sk_X509_NAME_new_null();
    EXPECT_EQ(hvxSSL_oslNAMEs2fwDNs(empty), nullptr);
    sk_X509_NAME_free(empty);
    EXPECT_EQ(hvxSSL_oslNAMEs2fwDNs(nullptr), nullptr);
}

TEST(SslKeys, CertificateEquality)
{
    const SslPki &pki = SslPki::get();
    CertPtr root = cert_of(pki.root), root_again = cert_of(pki.root), leaf = cert_of(pki.leaf),
            peer = cert_of(pki.peer);
    struct Case {
        fwCert *a, *b;
        int equal;
    } cases[] = {
        {root.get(), root_again.get(), 1}, {root.get(), leaf.get(), 0}, // different lengths
        {leaf.get(), peer.get(), 0},                                    // different bytes
        {root.get(), nullptr, 0},          {nullptr, nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hvxSSL_eq_fwcert(c.a, c.b), c.equal);
    ASSERT_EQ(leaf->BufLen() == peer->BufLen(), false) << "the rows above need certificates of two lengths";
}

// The own certificate of a certified key is found by chain order, not by
// the place it was stored at.
TEST(SslKeys, CertifiedKeyGivesItsOwnCertificate)
{
    const SslPki &pki = SslPki::get();
    CertPtr root = cert_of(pki.root), inter = cert_of(pki.inter), leaf = cert_of(pki.leaf);
    PkiPtr<fwRootCA> ca = root_ca_of(root.get());
    PkiPtr<fwPubKey> key = rsa_key("rsa1024");
    PkiPtr<fwCertifiedKey> unordered = certified_key("leaf", {inter.get(), leaf.get()}, ca.get(), key.get());
    X509Ptr own(hvxSSL_fwCertifiedKey2X509(unordered.get()));
    ASSERT_TRUE(own);
    EXPECT_EQ(der_of(own.get()), pki.leaf);

    PkiPtr<fwCertifiedKey> empty = certified_key("empty", {}, ca.get(), key.get());
    EXPECT_EQ(hvxSSL_fwCertifiedKey2X509(empty.get()), nullptr);
    EXPECT_EQ(hvxSSL_fwCertifiedKey2X509(nullptr), nullptr);
}

TEST(SslKeys, ValidationResultsMapToCertificateErrors)
{
    struct Case {
        int result, error;
    } cases[] = {
        {-999, X509_V_ERR_CERT_NOT_YET_VALID},
        {-998, X509_V_ERR_CERT_HAS_EXPIRED},
        {-997, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE},
        {-996, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT},
        {-995, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE},
        {-994, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT},
        {-993, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE},
        {-992, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE},
        {-991, X509_V_ERR_CERT_REVOKED},
        {-990, X509_V_ERR_UNABLE_TO_GET_CRL},
        {-989, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE},
        {-988, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE},
        {-987, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE},
        {-986, X509_V_ERR_UNABLE_TO_GET_CRL},
        {-985, X509_V_ERR_CRL_NOT_YET_VALID},
        {-984, X509_V_ERR_CRL_HAS_EXPIRED},
        {-983, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE},
        {-1000, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE},
        {0, X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hvxSSL_ValResult2CertError(c.result), c.error) << c.result;
    // The numbers the map promises are the TLS library's own.
    EXPECT_EQ(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, 2);
    EXPECT_EQ(X509_V_ERR_UNABLE_TO_GET_CRL, 3);
    EXPECT_EQ(X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, 4);
    EXPECT_EQ(X509_V_ERR_CERT_NOT_YET_VALID, 9);
    EXPECT_EQ(X509_V_ERR_CERT_HAS_EXPIRED, 10);
    EXPECT_EQ(X509_V_ERR_CRL_NOT_YET_VALID, 11);
    EXPECT_EQ(X509_V_ERR_CRL_HAS_EXPIRED, 12);
    EXPECT_EQ(X509_V_ERR_CERT_REVOKED, 23);
}

// The current reference count of a key object.
int references(fwPKobj *obj)
{
    obj->IncRef();
    return obj->DecRef();
}

// The references the params hold stay theirs when the static DH pair or
// the trusted peer CA changes, and go with the params.
TEST(SslKeys, ParamsHoldOneReferenceEach)
{
    HolderFixture f;
    int holder_refs = references(f.holder.get()), key_refs = references(f.leaf_ck.get()),
        ca_refs = references(f.ca.get());
    ASSERT_EQ(hvxSSLparams_SetKeyholder_e(f.params.get(), f.holder.get(), 0), HVXSSL_OK);
    hvxSSLparams_SetServerCert(f.params.get(), f.leaf_ck.get());
    hvxSSLparams_SetTrustedCA(f.params.get(), f.ca.get());
    hvxSSLparams_SetTrustedCA(f.params.get(), f.ca.get());
    hvxSSLparams_SetDh(f.params.get(), hvxSSL_GenDHParams("skip1024"));
    EXPECT_EQ(references(f.holder.get()), holder_refs + 1);
    EXPECT_EQ(references(f.leaf_ck.get()), key_refs + 1);
    EXPECT_EQ(references(f.ca.get()), ca_refs + 1);
    f.params.reset();
    EXPECT_EQ(references(f.holder.get()), holder_refs);
    EXPECT_EQ(references(f.leaf_ck.get()), key_refs);
    EXPECT_EQ(references(f.ca.get()), ca_refs);
}

// Params that take a key holder for their context convert its own keys
// then, before any handshake, and params with the same certified keys (one
// per scheme) share that conversion; a key holder read anew, with new
// certified keys, is converted anew, and the conversions go with the params.
TEST(SslKeys, OwnKeysConvertOnceWhenTheKeyHolderIsSet)
{
    HolderFixture f;
    int refs = references(f.leaf_ck.get());
    ASSERT_EQ(hvxSSLparams_SetKeyholder(f.params.get(), f.holder.get()), HVXSSL_OK);
    EXPECT_EQ(references(f.leaf_ck.get()), refs + 1) << "converted when set";
    ParamsPtr second{hvxSSLparams_New(0)};
    ASSERT_EQ(hvxSSLparams_SetKeyholder(second.get(), f.holder.get()), HVXSSL_OK);
    EXPECT_EQ(references(f.leaf_ck.get()), refs + 1) << "one conversion for both params";

    OsslPtr<X509> cert(hvxssl__own_cert(f.params.get(), f.leaf_ck.get()));
    OsslPtr<EVP_PKEY> key(hvxssl__own_key(f.params.get(), f.leaf_ck.get()));
    ASSERT_TRUE(cert && key);
    EXPECT_EQ(der_of(cert.get()), f.pki.leaf);
    OsslPtr<X509> second_cert(hvxssl__own_cert(second.get(), f.leaf_ck.get()));
    OsslPtr<EVP_PKEY> second_key(hvxssl__own_key(second.get(), f.leaf_ck.get()));
    EXPECT_EQ(second_cert.get(), cert.get());
    EXPECT_EQ(second_key.get(), key.get());

    // The same certificate and key, read again into a new holder.
    PkiPtr<fwCertifiedKey> reread =
        certified_key("leaf", {f.leaf.get(), f.inter.get()}, f.ca.get(), f.leaf_key.get());
    PkiPtr<fwKeyHolder> holder{fwKeyHolder_New()};
    holder->AddCA(f.ca.get());
    holder->AddCertKey(reread.get());
    ASSERT_EQ(hvxSSLparams_SetKeyholder(second.get(), holder.get()), HVXSSL_OK);
    OsslPtr<EVP_PKEY> reread_key(hvxssl__own_key(second.get(), reread.get()));
    ASSERT_TRUE(reread_key);
    EXPECT_NE(reread_key.get(), key.get());
    EXPECT_EQ(references(f.leaf_ck.get()), refs + 1) << "the first params still have it";

    f.params.reset();
    second.reset();
    EXPECT_EQ(references(f.leaf_ck.get()), refs);
}

// The context sends the CA certificates of every chain once each, up to
// the root, and a key holder set again does not add them twice.
TEST(SslKeys, KeyHolderChainsGoIntoTheContext)
{
    HolderFixture f;
    EXPECT_EQ(hvxSSLparams_SetKeyholder(nullptr, f.holder.get()), HVXSSL_NO_PARAMS);
    EXPECT_EQ(hvxSSLparams_SetKeyholder(f.params.get(), nullptr), HVXSSL_NO_KEYHOLDER);
    EXPECT_EQ(keyholderChainsToCTX_e(f.params.get(), 0), 0) << "no key holder yet";

    ASSERT_EQ(hvxSSLparams_SetKeyholder_e(f.params.get(), f.holder.get(), 0), HVXSSL_OK);
    EXPECT_TRUE(extra_chain(f.params->ctx.get()).empty());
    EXPECT_EQ(hvxSSLparams_GetKeyHolder(f.params.get()), f.holder.get());

    ASSERT_EQ(hvxSSLparams_SetKeyholder(f.params.get(), f.holder.get()), HVXSSL_OK);
    EXPECT_EQ(extra_chain(f.params->ctx.get()), (std::vector<std::string>{kInter, kRoot}));
    ASSERT_EQ(hvxSSLparams_SetKeyholder(f.params.get(), f.holder.get()), HVXSSL_OK);
    EXPECT_EQ(extra_chain(f.params->ctx.get()), (std::vector<std::string>{kInter, kRoot}));

    // Server-only: the server key's chain alone; a key under another root
    // sends that root.
    PkiPtr<fwCertifiedKey> lone = certified_key("lone", {f.leaf.get()}, f.other_ca.get(), f.leaf_key.get());
    hvxSSLparams_SetServerCert(f.params.get(), lone.get());
    EXPECT_EQ(keyholderChainsToCTX_e(f.params.get(), 1), 1);
    EXPECT_EQ(extra_chain(f.params->ctx.get()), (std::vector<std::string>{"/CN=Other Keys Root/O=Example"}));

    // A key whose root CA has no certificate stops the walk.
    PkiPtr<fwRootCA> bare = root_ca_of(nullptr, "bare");
    PkiPtr<fwCertifiedKey> rootless = certified_key("rootless", {f.leaf.get()}, bare.get(), f.leaf_key.get());
    f.holder->AddCertKey(rootless.get());
    EXPECT_EQ(keyholderChainsToCTX_e(f.params.get(), 0), 0);
}

// A client handshake sees the server's own certificate followed by the
// extra chain the key holder gave the context.
TEST(SslKeys, ServerSendsTheKeyHolderChain)
{
    HolderFixture f;
    ParamsPtr client(hvxSSLparams_New(0));
    ASSERT_EQ(hvxSSLparams_SetKeyholder(f.params.get(), f.holder.get()), HVXSSL_OK);
    ASSERT_EQ(hvxSSLparams_SetClientCert(f.params.get(), f.leaf_ck.get()), HVXSSL_OK);
    for (_hvxSSLparams *p : {client.get(), f.params.get()})
        ASSERT_EQ(hvxSSLparams_SetCipherSuite(p, "strong", "strong", HVXSSL_CIPHERS_CERT), 0);
    SSL_CTX_set_verify(client->ctx.get(), SSL_VERIFY_NONE, nullptr);
    SslPair pair(client->ctx.get(), f.params->ctx.get());
    ASSERT_TRUE(pair.handshake());
    EXPECT_EQ(subjects_of(SSL_get_peer_cert_chain(pair.client.get())),
              (std::vector<std::string>{"/CN=leaf.example.test/O=Example", kInter, kRoot}));
}

// The client certificate set on the params reaches a server that asks for
// one, and a second key replaces the first.
TEST(SslKeys, ClientCertificateOnTheContext)
{
    HolderFixture f;
    ParamsPtr server(hvxSSLparams_New(0));
    use_certificate(server->ctx.get(), "rsa2048", "/CN=server.example.test");
    SSL_CTX_set_verify(server->ctx.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       [](int, X509_STORE_CTX *) { return 1; });
    // A bare TLS pair has no connection object for the layer's chain check:
    // the library's own check (with the callback above) takes any client.
    SSL_CTX_set_cert_verify_callback(server->ctx.get(), nullptr, nullptr);
    SSL_CTX_set_verify(f.params->ctx.get(), SSL_VERIFY_NONE, nullptr);
    for (_hvxSSLparams *p : {server.get(), f.params.get()})
        ASSERT_EQ(hvxSSLparams_SetCipherSuite(p, "strong", "strong", HVXSSL_CIPHERS_CERT), 0);

    // The second key's chain is stored root first: its own certificate is
    // found by chain order.
    struct Sent {
        fwCertifiedKey *key;
        const Bytes &own;
    } sent[] = {{f.leaf_ck.get(), f.pki.leaf}, {f.peer_ck.get(), f.pki.peer}};
    for (const Sent &c : sent) {
        ASSERT_EQ(hvxSSLparams_SetClientCert(f.params.get(), c.key), HVXSSL_OK);
        SslPair pair(f.params->ctx.get(), server->ctx.get());
        ASSERT_TRUE(pair.handshake());
        X509 *seen = SSL_get0_peer_certificate(pair.server.get());
        ASSERT_TRUE(seen);
        EXPECT_EQ(der_of(seen), c.own);
    }

    PkiPtr<fwCertifiedKey> no_key = certified_key("no key", {f.leaf.get()}, f.ca.get(), nullptr);
    PkiPtr<fwCertifiedKey> no_chain = certified_key("no chain", {}, f.ca.get(), f.leaf_key.get());
    PkiPtr<fwCertifiedKey> wrong_key = certified_key("wrong", {f.leaf.get()}, f.ca.get(), f.peer_key.get());
    struct Case {
        const char *what;
        _hvxSSLparams *params;
        fwCertifiedKey *key;
        int rc;
    } cases[] = {
        {"no params", nullptr, f.leaf_ck.get(), HVXSSL_NO_PARAMS},
        {"no certified key", f.params.get(), nullptr, HVXSSL_NO_CERT_KEY},
        {"no key object", f.params.get(), no_key.get(), HVXSSL_NO_CERT_KEY},
        {"no certificate", f.params.get(), no_chain.get(), HVXSSL_NO_CERT},
        {"key of another certificate", f.params.get(), wrong_key.get(), HVXSSL_SET_KEY_FAILED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hvxSSLparams_SetClientCert(c.params, c.key), c.rc) << c.what;
}

// A key that signs but never hands out its private part.
class SealedKey : public hvSRSA_imp {
public:
    explicit SealedKey(EVP_PKEY *key) : hvSRSA_imp(key) {}
    int Export(fwPK_Format format, void *dest, int size) override
    {
        return format == FW_PK_FORMAT_PRIVATE_DER ? FW_PK_UNSUPPORTED
                                                  : hvSRSA_imp::Export(format, dest, size);
    }
};

// A key that keeps its private part still authenticates the client: its
// signatures run through the key object, with an RSA and SHA signature
// scheme (the key object signs PKCS#1 v1.5 only).
TEST(SslKeys, SealedKeySignsThroughTheKeyObject)
{
    HolderFixture f;
    PkiPtr<fwPubKey> sealed(new fwPubKey(new SealedKey(read_key(test_key("rsa1024")).release())));
    PkiPtr<fwCertifiedKey> key =
        certified_key("sealed", {f.leaf.get(), f.inter.get()}, f.ca.get(), sealed.get());
    ASSERT_EQ(hvxSSLparams_SetClientCert(f.params.get(), key.get()), HVXSSL_OK);

    ParamsPtr server(hvxSSLparams_New(0));
    use_certificate(server->ctx.get(), "rsa2048", "/CN=server.example.test");
    SSL_CTX_set_verify(server->ctx.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       [](int, X509_STORE_CTX *) { return 1; });
    // A bare TLS pair has no connection object for the layer's chain check:
    // the library's own check (with the callback above) takes any client.
    SSL_CTX_set_cert_verify_callback(server->ctx.get(), nullptr, nullptr);
    ASSERT_EQ(SSL_CTX_set1_client_sigalgs_list(server->ctx.get(), "RSA+SHA256"), 1);
    SSL_CTX_set_verify(f.params->ctx.get(), SSL_VERIFY_NONE, nullptr);
    for (_hvxSSLparams *p : {server.get(), f.params.get()})
        ASSERT_EQ(hvxSSLparams_SetCipherSuite(p, "strong", "strong", HVXSSL_CIPHERS_CERT), 0);
    SslPair pair(f.params->ctx.get(), server->ctx.get());
    ASSERT_TRUE(pair.handshake());
    X509 *seen = SSL_get0_peer_certificate(pair.server.get());
    ASSERT_TRUE(seen);
    EXPECT_EQ(der_of(seen), f.pki.leaf);
}

} // namespace
