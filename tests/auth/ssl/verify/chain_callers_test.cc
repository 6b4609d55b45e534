// Every caller of the chain validation checks signatures: a peer chain
// whose path and names are sound but whose end entity was signed by a key
// other than its issuer's (an impostor CA of the same name) is refused
// with the bad-signature result by the TLS layer's peer check, by the
// one-call validation with revocation and by the OCSP responder's check,
// each of which takes the same chain signed by the real issuer.
#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <functional>
#include <string>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/keys/hvxssl_certs.h"
#include "auth/ssl/keys/hvxssl_keys.h"
#include "auth/ssl/keys/ssl_keys_test_support.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "support/openssl_ca.h"
#include "support/tool_files.h"
#include "trust/ocsp/internal/ocsp_internal.h"
#include "trust/validate/chain_validate.h"

namespace {

// A root CA, the CA below it that issues the peer, and an impostor: a root
// of its own key under the issuing CA's name. The peer certificate is
// issued once by each, to the same key and subject.
struct CallerPki {
    TempDir root_dir, issuing_dir, impostor_dir;
    OpensslCa root{root_dir, "/O=Tarnwick-Test/CN=Tarnwick Test Root", test_key("rsa2048")};
    OpensslCa issuing{issuing_dir, "/O=Tarnwick-Test/CN=Tarnwick Issuing CA", test_key("ec"), root};
    OpensslCa impostor{impostor_dir, "/O=Tarnwick-Test/CN=Tarnwick Issuing CA", test_key("p384")};
    std::string genuine =
        issuing.IssueCert("peer", test_key("rsa1024"), "/O=Tarnwick-Test/CN=peer.tarnwick.test");
    std::string forged =
        impostor.IssueCert("peer", test_key("rsa1024"), "/O=Tarnwick-Test/CN=peer.tarnwick.test");
    CertPtr root_cert = cert_of(der(root.CertPem()));
    PkiPtr<fwRootCA> ca = root_ca_of(root_cert.get());

    static Bytes der(const std::string &pem) { return tool_bytes("x509 -in " + pem + " -outform DER"); }
};

// The peer (PEM file) with the issuing CA above it, as each caller is
// handed it.
struct PeerChain {
    Bytes peer_der, issuing_der;
    CertPtr peer, issuing;
    fwCerts chain{2};

    PeerChain(CallerPki &pki, const std::string &peer_pem)
        : peer_der(CallerPki::der(peer_pem)), issuing_der(CallerPki::der(pki.issuing.CertPem())),
          peer(cert_of(peer_der)), issuing(cert_of(issuing_der))
    {
        // The chain takes over a reference of its own on each.
        fwSaveSigned(peer.get());
        chain.Add(peer.get());
        fwSaveSigned(issuing.get());
        chain.Add(issuing.get());
    }
};

// The TLS library's peer check with the chain as the peer sent it, under a
// verifying context whose key holder trusts the root: 0 when the chain is
// taken, else the validation result the connection keeps.
int tls_peer_check(CallerPki &pki, PeerChain &peer)
{
    PkiPtr<fwKeyHolder> holder{fwKeyHolder_New()};
    holder->AddCA(pki.ca.get());
    ParamsPtr params(hvxSSLparams_New(0));
    hvxSSLparams_SetAuthFlags(params.get(), HVXSSL_AUTH_VERIFY);
    EXPECT_EQ(hvxSSLparams_SetKeyholder_e(params.get(), holder.get(), 0), 0);
    SslPtr ssl(SSL_new(params->ctx.get()));
    _hvxSSL conn{};
    conn.session.reset(hvxSSLsession_Save(hvxSSLsession_New()));
    SSL_set_ex_data(ssl.get(), 0, &conn);

    X509Ptr leaf = x509_of(peer.peer_der), issuing = x509_of(peer.issuing_der);
    STACK_OF(X509) *sent = sk_X509_new_null();
    sk_X509_push(sent, leaf.get());
    sk_X509_push(sent, issuing.get());
    X509_STORE_CTX *store = X509_STORE_CTX_new();
    EXPECT_EQ(X509_STORE_CTX_init(store, SSL_CTX_get_cert_store(params->ctx.get()), leaf.get(), sent), 1);
    X509_STORE_CTX_set_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx(), ssl.get());
    const int taken = hvxSSL_VerifyCertCallback(store, nullptr);
    if (!taken) {
        EXPECT_NE(X509_STORE_CTX_get_error(store), X509_V_OK);
    }
    X509_STORE_CTX_free(store);
    sk_X509_free(sent);
    return taken ? 0 : conn.validation_rc;
}

TEST(ChainCallers, EveryCallerRefusesABadSignatureUnderASoundPath)
{
    CallerPki pki;
    constexpr int kAll =
        fwValCerts_PATH | fwValCerts_SIGNATURES | fwValCerts_NAME_CONSTRAINTS | fwValCerts_REVOCATION;
    const struct {
        const char *caller;
        std::function<int(CallerPki &, PeerChain &)> validate;
    } callers[] = {
        {"TLS peer check", tls_peer_check},
        {"one-call validation",
         [](CallerPki &p, PeerChain &c) {
             return fwCert_ValCerts(p.ca.get(), &c.chain, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                    nullptr, nullptr, nullptr, kAll);
         }},
        {"OCSP responder check",
         [](CallerPki &p, PeerChain &c) {
             return hvOcsp__validate_responder(c.peer.get(), false, p.ca.get(), c.issuing.get());
         }},
    };
    for (const auto &c : callers) {
        SCOPED_TRACE(c.caller);
        PeerChain genuine(pki, pki.genuine), forged(pki, pki.forged);
        EXPECT_EQ(c.validate(pki, genuine), fwVALIDATE_OK);
        EXPECT_EQ(c.validate(pki, forged), fwVALIDATE_BAD_SIGNATURE);
    }
}

} // namespace
