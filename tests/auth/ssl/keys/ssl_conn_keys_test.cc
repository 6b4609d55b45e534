// The keys of one connection: its own certified key, the key the key
// holder has under a CA, and the key and certificate set on the
// connection, each refusal with its code and its line.
#include "auth/ssl/keys/hvxssl_conn_keys.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <memory>
#include <string>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/keys/hvxssl_certs.h"
#include "auth/ssl/keys/hvxssl_keys.h"
#include "auth/ssl/keys/ssl_keys_test_support.h"
#include "cert/dn/fwdn.h"
#include "support/captured_lines.h"

namespace {

struct ConnFree {
    void operator()(_hvxSSL *conn) const { hvxSSL_Destroy(conn); }
};
using ConnPtr = std::unique_ptr<_hvxSSL, ConnFree>;

// A client connection without socket on the params, which sets no key of
// its own; null when it cannot be made.
ConnPtr conn_on(_hvxSSLparams *params)
{
    _hvxSSL *conn = nullptr;
    EXPECT_EQ(hvxSSL_Create(params, nullptr, nullptr, -1, 0, 1, nullptr, nullptr, &conn, nullptr), HVXSSL_OK);
    return ConnPtr(conn);
}

// The subject of a DER certificate as a name of the key holder's kind.
std::unique_ptr<fwDN> subject_of(const Bytes &der)
{
    X509Ptr cert = x509_of(der);
    return std::unique_ptr<fwDN>(cert ? hvxSSL_oslNAME2fwDN(X509_get_subject_name(cert.get())) : nullptr);
}

// A self-signed certificate of the test key whose subject is a common
// name held as a NumericString, which the key holder's names cannot
// read.
X509Ptr unreadable_subject()
{
    PkeyPtr key = read_key(test_key("rsa1024"));
    X509Ptr cert(X509_new());
    X509_NAME *name = X509_NAME_new();
    const unsigned char cn[] = {'1', '2'};
    bool ok = key && cert && name &&
              X509_NAME_add_entry_by_txt(name, "CN", V_ASN1_NUMERICSTRING, cn, sizeof cn, -1, 0) == 1 &&
              X509_set_subject_name(cert.get(), name) == 1 && X509_set_issuer_name(cert.get(), name) == 1 &&
              ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) &&
              X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600) &&
              X509_set_pubkey(cert.get(), key.get()) == 1 &&
              X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    X509_NAME_free(name);
    EXPECT_TRUE(ok);
    return ok ? std::move(cert) : nullptr;
}

// A certified key that says when it is destroyed.
class WatchedKey : public fwCertifiedKey {
public:
    WatchedKey(const char *name, const fwCerts *chain, fwRootCA *ca, fwPubKey *key, int purpose,
               const unsigned char *id, int id_len, bool *gone)
        : fwCertifiedKey(name, chain, ca, key, purpose, id, id_len), gone_(gone)
    {}
    ~WatchedKey() override { *gone_ = true; }

private:
    bool *gone_;
};

struct SslConnKeys : ::testing::Test {
    HolderFixture f;
    ParamsPtr bare{hvxSSLparams_New(0)}; // no key holder
    ConnPtr conn, holderless;

    void SetUp() override
    {
        ASSERT_EQ(hvxSSLparams_SetKeyholder_e(f.params.get(), f.holder.get(), 0), HVXSSL_OK);
        for (_hvxSSLparams *p : {f.params.get(), bare.get()})
            ASSERT_EQ(hvxSSLparams_SetCipherSuite(p, "strong", "strong", HVXSSL_CIPHERS_CERT), 0);
        conn = conn_on(f.params.get());
        holderless = conn_on(bare.get());
        ASSERT_TRUE(conn && holderless);
    }
};

TEST_F(SslConnKeys, KeyByCaNameComesFromTheKeyHolder)
{
    std::unique_ptr<fwDN> root = subject_of(f.pki.root), other = subject_of(f.pki.other_root),
                          leaf = subject_of(f.pki.leaf);
    ASSERT_TRUE(root && other && leaf);
    struct Case {
        const char *what;
        _hvxSSL *conn;
        const fwDN *ca;
        bool with_out;
        int rc;
        const char *line;
    } cases[] = {
        {"no connection", nullptr, root.get(), true, HVXSSL_NO_INPUT, "rootCA_DN or cert_key is NULL"},
        {"no CA name", conn.get(), nullptr, true, HVXSSL_NO_INPUT, "rootCA_DN or cert_key is NULL"},
        {"nowhere to put it", conn.get(), root.get(), false, HVXSSL_NO_INPUT,
         "rootCA_DN or cert_key is NULL"},
        {"no key holder", holderless.get(), root.get(), true, HVXSSL_NO_KEYHOLDER, "no key holder"},
        {"a CA the holder has no key under", conn.get(), other.get(), true, HVXSSL_NO_CERT_KEY,
         "no cert_key for CA O=Example,CN=Other Keys Root"},
        {"a leaf is no CA", conn.get(), leaf.get(), true, HVXSSL_NO_CERT_KEY, "no cert_key for CA"},
    };
    for (const Case &c : cases) {
        CapturedLines lines;
        fwCertifiedKey *key = reinterpret_cast<fwCertifiedKey *>(&lines); // anything but null
        EXPECT_EQ(hvxSSL_GetKeyByCADN(c.conn, c.ca, c.with_out ? &key : nullptr), c.rc) << c.what;
        EXPECT_EQ(lines.count(std::string("hvxSSL_GetKeyByCADN")), 1) << c.what;
        EXPECT_TRUE(lines.has(c.line)) << c.what << ": " << (lines.all().empty() ? "" : lines.all().back());
        if (c.rc == HVXSSL_NO_CERT_KEY) {
            EXPECT_EQ(key, nullptr) << c.what << ": a miss clears the result";
        }
    }

    CapturedLines lines;
    fwCertifiedKey *key = nullptr;
    EXPECT_EQ(hvxSSL_GetKeyByCADN(conn.get(), root.get(), &key), HVXSSL_OK);
    EXPECT_EQ(key, f.leaf_ck.get()) << "the first key under that root";
    EXPECT_TRUE(lines.all().empty());
}

TEST_F(SslConnKeys, KeyAndCertificateGoOnTheConnectionOrAreRefused)
{
    PkiPtr<fwCertifiedKey> no_key = certified_key("no key", {f.leaf.get()}, f.ca.get(), nullptr);
    PkiPtr<fwCertifiedKey> no_chain = certified_key("no chain", {}, f.ca.get(), f.leaf_key.get());
    PkiPtr<fwCertifiedKey> wrong_key =
        certified_key("wrong key", {f.leaf.get()}, f.ca.get(), f.peer_key.get());
    // A connection that asks for more strength than the 1024-bit leaf has
    // refuses its certificate.
    ConnPtr strict = conn_on(f.params.get());
    ASSERT_TRUE(strict);
    SSL_set_security_level(strict->ssl.get(), 3);

    struct Case {
        const char *what;
        _hvxSSL *conn;
        fwCertifiedKey *key;
        int rc;
        const char *line;
    } cases[] = {
        {"no connection", nullptr, f.leaf_ck.get(), HVXSSL_NO_SSL, nullptr},
        {"no certified key", conn.get(), nullptr, HVXSSL_NO_CERT_KEY, "my_rsa_key is NULL"},
        {"no key object", conn.get(), no_key.get(), HVXSSL_NO_CERT_KEY, "my_rsa_key is NULL"},
        {"no certificate", conn.get(), no_chain.get(), HVXSSL_NO_CERT, "no certificate"},
        {"key of another certificate", conn.get(), wrong_key.get(), HVXSSL_SET_KEY_FAILED,
         "set rsa key failed"},
        {"certificate the connection refuses", strict.get(), f.leaf_ck.get(), HVXSSL_SET_KEY_FAILED,
         "set certificate to SSL failed"},
    };
    for (const Case &c : cases) {
        CapturedLines lines;
        EXPECT_EQ(hvxSSL_SetKeyAndCertificate(c.conn, c.key), c.rc) << c.what;
        if (c.line) {
            EXPECT_TRUE(lines.has(std::string("hvxSSL_SetKeyAndCertificate: ") + c.line)) << c.what;
        }
    }
    EXPECT_EQ(SSL_get_certificate(strict->ssl.get()), nullptr) << "nothing half set";

    // Both keys in turn: the chain's own certificate, not its first stored
    // one, with its matching key; the second replaces the first.
    struct Set {
        fwCertifiedKey *key;
        const Bytes &own;
    } sets[] = {{f.leaf_ck.get(), f.pki.leaf}, {f.peer_ck.get(), f.pki.peer}};
    for (const Set &s : sets) {
        ASSERT_EQ(hvxSSL_SetKeyAndCertificate(conn.get(), s.key), HVXSSL_OK);
        X509 *set = SSL_get_certificate(conn->ssl.get());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(X509_cmp(set, x509_of(s.own).get()), 0);
        EXPECT_EQ(SSL_check_private_key(conn->ssl.get()), 1);
    }
}

// The params keep their own key and certificate in the TLS library's form
// from one connection to the next; an identity replaced in between reaches
// the next connection, and so does a key holder the params take instead.
// The form of a key holds a reference on it: a replaced key lives on while
// the params keep its form, so that no new key can be made at its address
// and be taken for it, and goes with the form.
TEST_F(SslConnKeys, ReplacedIdentityReachesTheNextConnection)
{
    PkiPtr<fwKeyHolder> holder{fwKeyHolder_New()}, other{fwKeyHolder_New()};
    bool first_gone = false;
    PkiPtr<fwCertifiedKey> own = certified_key<WatchedKey>("own", {f.leaf.get(), f.inter.get()}, f.ca.get(),
                                                           f.leaf_key.get(), &first_gone);
    holder->AddCA(f.ca.get());
    holder->AddCertKey(own.get());
    other->AddCA(f.ca.get());
    other->AddCertKey(f.leaf_ck.get());
    ASSERT_EQ(hvxSSLparams_SetKeyholder_e(f.params.get(), holder.get(), 0), HVXSSL_OK);

    // The default key of the key holder, as a server takes it, on a new
    // connection of the params: its certificate and the key that matches.
    auto serve = [&](const Bytes &want, const char *what) {
        ConnPtr next = conn_on(f.params.get());
        ASSERT_TRUE(next) << what;
        ASSERT_EQ(hvxSSLserver_SetKey(next.get(), nullptr), HVXSSL_OK) << what;
        X509 *cert = SSL_get_certificate(next->ssl.get());
        ASSERT_NE(cert, nullptr) << what;
        EXPECT_EQ(X509_cmp(cert, x509_of(want).get()), 0) << what;
        EXPECT_EQ(SSL_check_private_key(next->ssl.get()), 1) << what;
    };
    serve(f.pki.leaf, "the first identity");
    serve(f.pki.leaf, "the first identity again");

    holder->RemoveCertKey(own.get());
    own.reset();
    ASSERT_FALSE(first_gone) << "the params' form holds the replaced key";
    own = certified_key("own", {f.peer.get(), f.inter.get()}, f.ca.get(), f.peer_key.get());
    holder->AddCertKey(own.get());
    serve(f.pki.peer, "the identity that replaced it");

    ASSERT_EQ(hvxSSLparams_SetKeyholder_e(f.params.get(), other.get(), 0), HVXSSL_OK);
    EXPECT_TRUE(first_gone) << "the forms go with the key holder the params let go";
    serve(f.pki.leaf, "the identity of the key holder taken instead");
}

TEST_F(SslConnKeys, OwnCertifiedKeyIsTheOneOfTheConnectionsCertificate)
{
    X509Ptr stranger = x509_of(f.pki.other_root), unreadable = unreadable_subject();
    ConnPtr with_stranger = conn_on(f.params.get()), holderless_with_cert = conn_on(bare.get()),
            with_unreadable = conn_on(f.params.get());
    ASSERT_TRUE(stranger && unreadable && with_stranger && holderless_with_cert && with_unreadable);
    ASSERT_EQ(SSL_use_certificate(with_stranger->ssl.get(), stranger.get()), 1);
    ASSERT_EQ(SSL_use_certificate(with_unreadable->ssl.get(), unreadable.get()), 1);
    ASSERT_EQ(SSL_use_certificate(holderless_with_cert->ssl.get(), x509_of(f.pki.leaf).get()), 1);
    _hvxSSL no_tls;

    struct Case {
        const char *what;
        _hvxSSL *conn;
        const char *line;
    } cases[] = {
        {"no connection", nullptr, "hvxSSL_GetMyCert: no SSL"},
        {"no TLS object", &no_tls, "hvxSSL_GetMyCert: no SSL"},
        {"no certificate yet", conn.get(), "hvxSSL_GetMyCert: cannot get cert"},
        {"a subject that does not convert", with_unreadable.get(),
         "hvxSSL_GetMyCert: cannot get subject from certificate"},
        {"no key holder", holderless_with_cert.get(), "hvxSSL_GetMyCert:can't get keyholder"},
        {"a subject the holder has no key for", with_stranger.get(), nullptr},
    };
    for (const Case &c : cases) {
        CapturedLines lines;
        EXPECT_EQ(hvxSSL_GetMyCert(c.conn), nullptr) << c.what;
        if (c.line) {
            EXPECT_TRUE(lines.has(c.line)) << c.what;
        }
    }

    for (fwCertifiedKey *key : {f.peer_ck.get(), f.leaf_ck.get()}) {
        ASSERT_EQ(hvxSSL_SetKeyAndCertificate(conn.get(), key), HVXSSL_OK);
        EXPECT_EQ(hvxSSL_GetMyCert(conn.get()), key);
    }
}

} // namespace
