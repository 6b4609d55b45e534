// Peer certificates against the openssl tool, with a small PKI: the chain
// check of every context (a good chain, a trusted CA that is not the one
// asked for, a broken signature, an expired peer and the end grace that
// lets it in, revocation against cached CRLs or without any, a connection
// destroyed while its revocation step waits for a CRL fetch), the client
// certificate picked by the server's CA list, and a server's key and the
// client CAs it asks for.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/ssl/keys/hvxssl_certs.h"
#include "auth/ssl/keys/hvxssl_conn_keys.h"
#include "auth/ssl/keys/hvxssl_keys.h"
#include "auth/ssl/keys/ssl_keys_test_support.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "cert/crl/crl_test_support.h"
#include "support/captured_lines.h"
#include "support/text_file.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/revoke/fwFetchCRL.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/fwValidationRC.h"

namespace {

// What the connection's TLS object held when the connection ended.
struct Verified : Bound {
    int validation_rc = 0;
};

void verified_end(FwConn *conn)
{
    auto *v = static_cast<Verified *>(conn->opaque);
    if (_hvxSSL *tls = hvxSSL_fwasyncGetSSL(conn))
        v->validation_rc = tls->validation_rc;
    bound_end(conn);
}

// The server's session store of the resumption test: the first completed
// session, handed to every lookup.
hvxSSLsession *stored_session = nullptr;
int lookups = 0;

int store_session(int, _hvxSSL *conn)
{
    if (!stored_session)
        stored_session = hvxSSLsession_Save(hvxSSL_GetSession(conn));
    return 0;
}

int look_up_session(_hvxSSL *, const unsigned char *, int, void *out, void *)
{
    ++lookups;
    if (!stored_session)
        return -1;
    *static_cast<hvxSSLsession **>(out) = hvxSSLsession_Save(stored_session);
    return 0;
}

// The revocation tests' PKI: the key holder left with one root CA whose
// validation type asks for revocation, a peer the intermediate's CRL
// revokes by serial (hex), and the intermediate's and the root's CRLs.
struct RevocationPki {
    PkiPtr<fwRootCA> checked;
    Bytes revoked, inter_crl, root_crl;
};

class SslVerify : public FwasyncTest {
protected:
    TempDir dir;
    const SslPki &pki = SslPki::get();
    ToolCerts tools;
    CertPtr root = cert_of(pki.root), other_root = cert_of(pki.other_root);
    PkiPtr<fwRootCA> ca = root_ca_of(root.get()), other_ca = root_ca_of(other_root.get(), "other");
    PkiPtr<fwKeyHolder> holder{fwKeyHolder_New()};

    SslVerify()
    {
        holder->AddCA(ca.get());
        holder->AddCA(other_ca.get());
    }

    // The tool's server presenting leaf (the rsa1024 key's certificate)
    // with the intermediate.
    std::string server_args(uint16_t port, const Bytes &leaf)
    {
        return "s_server -accept 127.0.0.1:" + std::to_string(port) + " -cert " +
               tools.pem_file("presented", leaf) + " -key " + test_key("rsa1024") + " -cert_chain " +
               tools.pem_file("inter", pki.inter) + " -no_tls1_3 -cipher 'AES128-SHA:@SECLEVEL=0'";
    }

    // Starts our verifying client towards the server, with values (when
    // given) as its validation parameters; false when it could not start.
    bool start(uint16_t port, int auth_flags, fwRootCA *trusted, Verified &v,
               const ValidateParams *values = nullptr)
    {
        ParamsPtr params(hvxSSLparams_New(0));
        if (values)
            hvxSSLparams_SetValParams(params.get(), values);
        EXPECT_EQ(hvxSSLparams_SetCipherSuite(params.get(), "strong", "strong", HVXSSL_CIPHERS_CERT), 0);
        hvxSSLparams_SetAuthFlags(params.get(), auth_flags);
        EXPECT_EQ(hvxSSLparams_SetKeyholder_e(params.get(), holder.get(), 0), 0);
        hvxSSLparams_SetTrustedCA(params.get(), trusted);
        int fd = connect_loopback(port);
        EXPECT_GE(fd, 0);
        if (fd < 0)
            return false;
        FwConn *conn = bind_conn(env, fd, v);
        conn->end_cb = verified_end;
        int rc = hvxSSL_fwasync_connect(conn, params.get(), nullptr);
        EXPECT_EQ(rc, 0);
        return rc == 0;
    }

    // The same, run until it came up (true) or ended.
    bool connect(uint16_t port, int auth_flags, fwRootCA *trusted, Verified &v,
                 const ValidateParams *values = nullptr)
    {
        if (!start(port, auth_flags, trusted, v, values))
            return false;
        EXPECT_TRUE(run_until([&] { return v.connected || v.ended; }));
        return v.connected;
    }

    void finish(Verified &v)
    {
        if (v.conn)
            fwasync_end_conn(v.conn);
        run_until([&] { return v.ended; });
        run_turns(3);
    }

    // The revocation tests' PKI, the key holder left with its root CA.
    RevocationPki revocation_pki(const std::string &serial);
};

// A chain anchored at a root CA of the key holder comes up, the session
// record holding the presented certificate first and that root CA.
TEST_F(SslVerify, ChainAnchoredInTheKeyHolderIsAccepted)
{
    for (fwRootCA *trusted : {static_cast<fwRootCA *>(nullptr), ca.get()}) {
        SCOPED_TRACE(trusted ? "trusted peer CA set" : "any root CA");
        uint16_t port = free_loopback_port();
        ToolPeer server(dir, server_args(port, pki.leaf));
        Verified v;
        ASSERT_TRUE(connect(port, HVXSSL_AUTH_VERIFY, trusted, v)) << v.ssl_error;
        hvxSSLsession *record = hvxSSL_GetSession(hvxSSL_fwasyncGetSSL(v.conn));
        ASSERT_NE(hvxSSL_GetPeerCertChain(record), nullptr);
        CertPtr leaf = cert_of(pki.leaf);
        EXPECT_EQ(hvxSSL_eq_fwcert(hvxSSL_GetPeerCertChain(record)->Get(0), leaf.get()), 1);
        EXPECT_EQ(hvxSSLsession_GetRootCA(record), ca.get());
        finish(v);
    }
}

// Each rejection stores its validation result, fails the connection with a
// SIC code, and the peer receives the alert of the certificate error.
TEST_F(SslVerify, RejectedChainsCarryTheirResultAndAlertThePeer)
{
    Bytes broken = pki.leaf;
    broken.back() ^= 0x01; // the last byte of the signature
    Bytes expired = tools.from_ca(test_key("rsa1024"), "/CN=leaf.example.test/O=Example",
                                  tools.pem_file("inter_ca", pki.inter), test_key("ec"),
                                  {"keyUsage = digitalSignature,keyEncipherment"}, "30", "200101000000Z",
                                  "210101000000Z");
    struct Case {
        const char *name;
        const Bytes &leaf;
        int auth_flags;
        bool other_trusted;
        int validation_rc;
        const char *alert;
    };
    const Case cases[] = {
        {"trusted CA mismatch", pki.leaf, HVXSSL_AUTH_VERIFY, true, fwVALIDATE_INCONSISTENT_CHAIN,
         "unknown ca"},
        {"broken signature", broken, HVXSSL_AUTH_VERIFY, false, fwVALIDATE_BAD_SIGNATURE, "decrypt error"},
        {"expired peer", expired, HVXSSL_AUTH_VERIFY, false, fwVALIDATE_EXPIRED, "certificate expired"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t port = free_loopback_port();
        ToolPeer server(dir, server_args(port, c.leaf));
        Verified v;
        EXPECT_FALSE(connect(port, c.auth_flags, c.other_trusted ? other_ca.get() : nullptr, v));
        EXPECT_TRUE(v.ended);
        EXPECT_EQ(v.validation_rc, c.validation_rc);
        EXPECT_TRUE(is_sic_error(v.sic_error)) << v.sic_error;
        EXPECT_TRUE(server.wait_for(c.alert)) << server.output();
        finish(v);
    }
}

// A certificate time, seconds from now, in the tool's UTCTime form.
std::string utc_time(long from_now)
{
    time_t t = time(nullptr) + from_now;
    struct tm tm_utc {};
    gmtime_r(&t, &tm_utc);
    char text[16];
    strftime(text, sizeof text, "%y%m%d%H%M%SZ", &tm_utc);
    return text;
}

RevocationPki SslVerify::revocation_pki(const std::string &serial)
{
    RevocationPki rev;
    // Revocation is checked only under a root CA whose validation type
    // asks for it.
    rev.checked.reset(new fwRootCA("checked", root.get(), 1, 0, 255, nullptr, 0, nullptr, 3600));
    holder.reset(fwKeyHolder_New());
    holder->AddCA(rev.checked.get());
    rev.revoked = tools.issued(test_key("rsa1024"), "/CN=revoked.example.test/O=Example",
                               tools.pem_file("inter_ca", pki.inter), test_key("ec"),
                               {"keyUsage = digitalSignature,keyEncipherment"}, "0x" + serial);
    std::string last = utc_time(-3600), next = utc_time(7200);
    rev.inter_crl =
        tools.crl(tools.pem_file("inter_ca", pki.inter), test_key("ec"), {{serial, last}}, {}, last, next);
    rev.root_crl = tools.crl(tools.pem_file("root_ca", pki.root), test_key("rsa2048"), {}, {}, last, next);
    return rev;
}

// Revocation asked for is checked against the CRLs the cache holds: a
// revoked peer is refused at verification with the revoked result and
// alert, a good one connects with its chain checked; without CRLs only
// the lenient flag lets the connection go on. Each handshake validates the
// peer's chain once, in the peer check: the revocation step after the
// handshake takes that answer instead of validating again (each
// validation writes its opening debug line once).
TEST_F(SslVerify, RevocationIsCheckedAgainstTheCachedCrls)
{
    RevocationPki rev = revocation_pki("23");
    const Bytes &revoked = rev.revoked, &inter_crl = rev.inter_crl, &root_crl = rev.root_crl;
    fwCRLCache_Flush();

    struct Case {
        const char *name;
        bool crls_cached;
        const Bytes &leaf;
        int auth_flags;
        bool connected;
        int validation_rc;
        const char *alert; // null: no verification alert to look for
    };
    const int crl = HVXSSL_AUTH_VERIFY | HVXSSL_AUTH_CRL;
    const int lenient = crl | HVXSSL_AUTH_CRL_LENIENT;
    const Case cases[] = {
        {"no CRL", false, pki.leaf, crl, false, fwVALIDATE_CRL_NOT_RETRIEVED, nullptr},
        {"no CRL, lenient", false, pki.leaf, lenient, true, 0, nullptr},
        {"good peer", true, pki.leaf, crl, true, 0, nullptr},
        {"revoked peer", true, revoked, crl, false, fwVALIDATE_REVOKED, "certificate revoked"},
        {"revoked peer, lenient", true, revoked, lenient, false, fwVALIDATE_REVOKED, "certificate revoked"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t port = free_loopback_port();
        ToolPeer server(dir, server_args(port, c.leaf));
        if (c.crls_cached) {
            _hvxSSL added{};
            fwCRLs crls(2);
            crls.Add(crl_of(inter_crl).release());
            crls.Add(crl_of(root_crl).release());
            EXPECT_EQ(hvxSSL_AddCRLs(&added, &crls, nullptr, 3600), 0);
        }
        Verified v;
        {
            CapturedLines lines;
            EXPECT_EQ(connect(port, c.auth_flags, nullptr, v), c.connected);
            EXPECT_EQ(lines.count("fwValidateChain: validating chain of len"), 1);
        }
        if (c.connected) {
            EXPECT_NE(hvxSSL_fwasyncGetSSL(v.conn)->flags & HVXSSL_FLAG_CRL_CHECKED, 0);
        } else {
            EXPECT_EQ(v.validation_rc, c.validation_rc);
            EXPECT_TRUE(is_sic_error(v.sic_error)) << v.sic_error;
        }
        if (c.alert) {
            EXPECT_TRUE(server.wait_for(c.alert)) << server.output();
        }
        finish(v);
    }
    fwCRLCache_Flush();
}

// A fetcher that holds every search until the test gives it up.
fwFetcher_stat hold_search(void *opaque, const fwGeneralName *, int, fwFetchCRL_cb_t, fwCRL_asearch *search)
{
    static_cast<std::vector<fwCRL_asearch *> *>(opaque)->push_back(search);
    return fwFetcher_STARTED;
}

// A connection destroyed while its revocation step waits for a CRL fetch:
// the fetch's later answer finishes the validation, whose completion must
// leave the freed connection alone.
TEST_F(SslVerify, ConnectionDestroyedWhileItsRevocationStepWaitsForAFetch)
{
    PkiPtr<fwRootCA> checked(new fwRootCA("checked", root.get(), 1, 0, 255, nullptr, 0, nullptr, 3600));
    holder.reset(fwKeyHolder_New());
    holder->AddCA(checked.get());
    fwCRLCache_Flush();
    std::vector<fwCRL_asearch *> held;
    fwCRLCache_add_fetcher(hold_search, &held, 1);
    // Fetchers run only on the default environment: the test's loop is
    // made the default for the test's length.
    fwd_env *default_env = g_env;
    g_env = env;

    uint16_t port = free_loopback_port();
    ToolPeer server(dir, server_args(port, pki.leaf));
    Verified v;
    ASSERT_TRUE(start(port, HVXSSL_AUTH_VERIFY | HVXSSL_AUTH_CRL, nullptr, v));
    EXPECT_TRUE(run_until([&] { return !held.empty() || v.ended; }));
    ASSERT_FALSE(held.empty()) << v.ssl_error;
    EXPECT_FALSE(v.connected);

    finish(v);
    for (fwCRL_asearch *search : held)
        fwFetchCRL_cb(nullptr, search, true);
    run_turns(3);
    EXPECT_FALSE(v.connected);

    g_env = default_env;
    fwCRLCache_free_fetchers();
    fwCRLCache_Flush();
}

// The peer check fetches what the CRL cache lacks during the handshake,
// once: the fetch's answer, whether it comes before the handshake ends or
// after, decides the connection, and no second validation fetches again.
TEST_F(SslVerify, PeerCheckFetchesOnceAndItsAnswerDecidesAfterTheHandshake)
{
    RevocationPki rev = revocation_pki("24");
    const Bytes &revoked = rev.revoked, &inter_crl = rev.inter_crl, &root_crl = rev.root_crl;
    std::vector<fwCRL_asearch *> held;
    fwCRLCache_add_fetcher(hold_search, &held, 1);
    fwd_env *default_env = g_env;
    g_env = env;

    struct Case {
        const char *name;
        const Bytes &leaf;
        bool after_handshake; // the fetch answers once the handshake is over
        bool connected;
    };
    const Case cases[] = {
        {"good peer, answered during the handshake", pki.leaf, false, true},
        {"good peer, answered after it", pki.leaf, true, true},
        {"revoked peer, answered after it", revoked, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fwCRLCache_Flush();
        uint16_t port = free_loopback_port();
        ToolPeer server(dir, server_args(port, c.leaf));
        Verified v;
        ASSERT_TRUE(start(port, HVXSSL_AUTH_VERIFY | HVXSSL_AUTH_CRL, nullptr, v));
        // The leaf's and the intermediate's lists, both from the peer check.
        EXPECT_TRUE(run_until([&] { return held.size() == 2 || v.ended; }));
        ASSERT_EQ(held.size(), 2u) << v.ssl_error;
        if (c.after_handshake) {
            _hvxSSL *tls = hvxSSL_fwasyncGetSSL(v.conn);
            EXPECT_TRUE(run_until([&] { return SSL_is_init_finished(tls->ssl.get()) || v.ended; }));
            run_turns(3);
        }
        EXPECT_FALSE(v.connected);
        EXPECT_EQ(held.size(), 2u);
        for (fwCRL_asearch *search : held) {
            fwCRLs crls(2);
            crls.Add(crl_of(inter_crl).release());
            crls.Add(crl_of(root_crl).release());
            fwFetchCRL_cb(&crls, search, true);
        }
        held.clear();
        EXPECT_TRUE(run_until([&] { return v.connected || v.ended; }));
        EXPECT_EQ(v.connected, c.connected);
        EXPECT_TRUE(held.empty());
        if (c.connected) {
            EXPECT_NE(hvxSSL_fwasyncGetSSL(v.conn)->flags & HVXSSL_FLAG_CRL_CHECKED, 0);
        } else {
            EXPECT_EQ(v.validation_rc, fwVALIDATE_REVOKED);
        }
        finish(v);
    }
    g_env = default_env;
    fwCRLCache_free_fetchers();
    fwCRLCache_Flush();
}

// A peer that expired an hour ago is taken only when the params'
// validation parameters give it an end grace that covers the hour.
TEST_F(SslVerify, EndGraceOfTheParamsCoversARecentlyExpiredPeer)
{
    Bytes expired = tools.from_ca(test_key("rsa1024"), "/CN=leaf.example.test/O=Example",
                                  tools.pem_file("inter_ca", pki.inter), test_key("ec"),
                                  {"keyUsage = digitalSignature,keyEncipherment"}, "32",
                                  utc_time(-10 * 86400), utc_time(-3600));
    struct Case {
        const char *name;
        int end_grace; // -2: the params keep their defaults
        bool accepted;
    };
    const Case cases[] = {
        {"default parameters", -2, false},
        {"grace shorter than the hour", 600, false},
        {"grace of a day", 86400, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ValidateParams values;
        values.Set_cert_end_grace(c.end_grace);
        uint16_t port = free_loopback_port();
        ToolPeer server(dir, server_args(port, expired));
        Verified v;
        bool up = connect(port, HVXSSL_AUTH_VERIFY, nullptr, v, c.end_grace == -2 ? nullptr : &values);
        EXPECT_EQ(up, c.accepted) << v.ssl_error;
        if (!c.accepted) {
            EXPECT_EQ(v.validation_rc, fwVALIDATE_EXPIRED);
            EXPECT_TRUE(server.wait_for("certificate expired")) << server.output();
        }
        finish(v);
    }
}

// The client sends the certificate issued under the first CA of the
// server's list that its key holder has a key for, with its chain.
TEST_F(SslVerify, ClientCertificateFollowsTheServersCaList)
{
    CertPtr inter = cert_of(pki.inter), leaf = cert_of(pki.leaf);
    Bytes other_der = tools.issued(test_key("rsa2048"), "/CN=other.example.test/O=Example",
                                   tools.pem_file("other_root", pki.other_root), test_key("ec"),
                                   {"keyUsage = digitalSignature,keyEncipherment"}, "0x31");
    CertPtr other = cert_of(other_der);
    PkiPtr<fwPubKey> leaf_key = rsa_key("rsa1024"), other_key = rsa_key("rsa2048");
    PkiPtr<fwCertifiedKey> leaf_ck =
        certified_key("leaf", {leaf.get(), inter.get()}, ca.get(), leaf_key.get());
    PkiPtr<fwCertifiedKey> other_ck = certified_key("other", {other.get()}, other_ca.get(), other_key.get());
    // The server names the other root first, then the keys root.
    std::string ca_file = dir.file("client_cas.pem");
    ASSERT_EQ(system(("cat " + tools.pem_file("other_root", pki.other_root) + " " +
                      tools.pem_file("root", pki.root) + " > " + ca_file)
                         .c_str()),
              0);

    struct Case {
        const char *name;
        std::vector<fwCertifiedKey *> keys;
        const char *sent;
    };
    const Case cases[] = {
        {"only the second CA's key", {leaf_ck.get()}, "CN = leaf.example.test"},
        {"keys under both CAs", {leaf_ck.get(), other_ck.get()}, "CN = other.example.test"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PkiPtr<fwKeyHolder> client_holder{fwKeyHolder_New()};
        client_holder->AddCA(ca.get());
        client_holder->AddCA(other_ca.get());
        for (fwCertifiedKey *key : c.keys)
            client_holder->AddCertKey(key);
        uint16_t port = free_loopback_port();
        ToolPeer server(dir, "s_server -accept 127.0.0.1:" + std::to_string(port) + " -cert " +
                                 tools.pem_file("peer", pki.peer) + " -key " + test_key("rsa2048") +
                                 " -cert_chain " + tools.pem_file("inter", pki.inter) +
                                 " -Verify 2 -CAfile " + ca_file +
                                 " -no_tls1_3 -cipher 'AES128-SHA:@SECLEVEL=0'");
        ParamsPtr params(hvxSSLparams_New(0));
        ASSERT_EQ(hvxSSLparams_SetCipherSuite(params.get(), "strong", "strong", HVXSSL_CIPHERS_CERT), 0);
        hvxSSLparams_SetAuthFlags(params.get(), HVXSSL_AUTH_NO_VERIFY);
        ASSERT_EQ(hvxSSLparams_SetKeyholder(params.get(), client_holder.get()), 0);
        Verified v;
        FwConn *conn = bind_conn(env, connect_loopback(port), v);
        ASSERT_EQ(hvxSSL_fwasync_connect(conn, params.get(), nullptr), 0);
        ASSERT_TRUE(run_until([&] { return v.connected || v.ended; }));
        ASSERT_TRUE(v.connected) << v.ssl_error << server.output();
        EXPECT_TRUE(server.wait_for(std::string("subject=") + c.sent)) << server.output();
        EXPECT_EQ(server.output().find("verify error"), std::string::npos) << server.output();
        finish(v);
    }
}

// A server with a key holder presents its default key (or the one given)
// and asks for client certificates under each of its root CAs, in order.
TEST_F(SslVerify, ServerPresentsItsKeyAndAsksForItsRootCas)
{
    CertPtr inter = cert_of(pki.inter), leaf = cert_of(pki.leaf), peer = cert_of(pki.peer);
    PkiPtr<fwPubKey> leaf_key = rsa_key("rsa1024"), peer_key = rsa_key("rsa2048");
    PkiPtr<fwCertifiedKey> leaf_ck =
        certified_key("leaf", {leaf.get(), inter.get()}, ca.get(), leaf_key.get());
    PkiPtr<fwCertifiedKey> peer_ck =
        certified_key("peer", {peer.get(), inter.get()}, ca.get(), peer_key.get());
    // The default key of roots of no particular type is the last one.
    holder->AddCertKey(peer_ck.get());
    holder->AddCertKey(leaf_ck.get());
    for (fwCertifiedKey *given : {static_cast<fwCertifiedKey *>(nullptr), peer_ck.get()}) {
        SCOPED_TRACE(given ? "key given" : "default key");
        Listener listener;
        ToolPeer client(dir, "s_client -connect 127.0.0.1:" + std::to_string(listener.port) +
                                 " -no_tls1_3 -cipher 'AES128-SHA:@SECLEVEL=0' -ign_eof");
        int fd = listener.accept_one();
        ASSERT_GE(fd, 0);
        ParamsPtr params(hvxSSLparams_New(0));
        ASSERT_EQ(hvxSSLparams_SetCipherSuite(params.get(), "strong", "strong", HVXSSL_CIPHERS_CERT), 0);
        hvxSSLparams_SetAuthFlags(params.get(), HVXSSL_AUTH_VERIFY);
        ASSERT_EQ(hvxSSLparams_SetKeyholder(params.get(), holder.get()), 0);
        Verified v;
        ASSERT_EQ(hvxSSL_fwasync_acceptC(bind_conn(env, fd, v), params.get(), given), 0);
        ASSERT_TRUE(run_until([&] {
            return client.output().find("SSL handshake has read") != std::string::npos;
        })) << client.output();
        std::string out = client.output();
        EXPECT_NE(out.find(given ? "CN = peer.example.test" : "CN = leaf.example.test"), std::string::npos)
            << out;
        size_t names = out.find("Acceptable client certificate CA names");
        ASSERT_NE(names, std::string::npos) << out;
        size_t keys_root = out.find("CN = Keys Root", names),
               other_root = out.find("CN = Other Keys Root", names);
        EXPECT_NE(keys_root, std::string::npos) << out;
        EXPECT_NE(other_root, std::string::npos) << out;
        EXPECT_LT(keys_root, other_root) << out;
        finish(v);
    }
}

// A resumed server session, whether the params' lookup or the TLS
// library's own cache finds it, brings the peer chain and root CA that the
// full handshake's verification found.
TEST_F(SslVerify, ResumedServerSessionBringsThePeerChain)
{
    CertPtr inter = cert_of(pki.inter), leaf = cert_of(pki.leaf), peer = cert_of(pki.peer);
    PkiPtr<fwPubKey> peer_key = rsa_key("rsa2048");
    PkiPtr<fwCertifiedKey> peer_ck =
        certified_key("peer", {peer.get(), inter.get()}, ca.get(), peer_key.get());
    holder->AddCertKey(peer_ck.get());
    std::string client_args = " -no_tls1_3 -cipher 'AES128-SHA:@SECLEVEL=0' -ign_eof -cert " +
                              tools.pem_file("leaf", pki.leaf) + " -key " + test_key("rsa1024") +
                              " -cert_chain " + tools.pem_file("inter", pki.inter);
    for (bool by_lookup : {true, false}) {
        SCOPED_TRACE(by_lookup ? "params' lookup" : "library's cache");
        ParamsPtr params(hvxSSLparams_New(0));
        ASSERT_EQ(hvxSSLparams_SetCipherSuite(params.get(), "strong", "strong", HVXSSL_CIPHERS_CERT), 0);
        hvxSSLparams_SetAuthFlags(params.get(), HVXSSL_AUTH_VERIFY | HVXSSL_AUTH_REQUIRE_CERT);
        ASSERT_EQ(hvxSSLparams_SetKeyholder(params.get(), holder.get()), 0);
        if (by_lookup) {
            // Session ids are handed out, but only the lookup finds them.
            SSL_CTX_set_session_cache_mode(params->ctx.get(),
                                           SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_INTERNAL);
            hvxSSLparams_SetSessionCB(params.get(), look_up_session);
            hvxSSLparams_SetComSessionCB(params.get(), store_session);
        }
        lookups = 0;
        std::string sess = dir.file(by_lookup ? "lookup.sess" : "cache.sess");
        const struct {
            const char *name;
            std::string args;
            int resumed;
        } rounds[] = {{"full", " -sess_out " + sess, 0}, {"resumed", " -sess_in " + sess, 1}};
        for (const auto &r : rounds) {
            SCOPED_TRACE(r.name);
            Listener listener;
            ToolPeer client(dir, "s_client -connect 127.0.0.1:" + std::to_string(listener.port) +
                                     client_args + r.args);
            int fd = listener.accept_one();
            ASSERT_GE(fd, 0);
            Verified v;
            ASSERT_EQ(hvxSSL_fwasync_accept(bind_conn(env, fd, v), params.get()), 0);
            ASSERT_TRUE(run_until([&] { return v.connected || v.ended; }));
            ASSERT_TRUE(v.connected) << v.ssl_error << client.output();
            _hvxSSL *tls = hvxSSL_fwasyncGetSSL(v.conn);
            EXPECT_EQ(hvxSSL_session_hit(tls), r.resumed);
            hvxSSLsession *record = hvxSSL_GetSession(tls);
            ASSERT_NE(hvxSSL_GetPeerCertChain(record), nullptr);
            EXPECT_EQ(hvxSSL_eq_fwcert(hvxSSL_GetPeerCertChain(record)->Get(0), leaf.get()), 1);
            EXPECT_EQ(hvxSSLsession_GetRootCA(record), ca.get());
            EXPECT_EQ(hvxSSLsession_GetSSLSession(record), SSL_get_session(tls->ssl.get()));
            // The tool writes the session once it has it.
            if (!r.resumed) {
                ASSERT_TRUE(run_until([&] {
                    return read_text_file(sess).find("END SSL SESSION PARAMETERS") != std::string::npos;
                }));
            }
            finish(v);
        }
        EXPECT_EQ(lookups, by_lookup ? 1 : 0);
        hvxSSLsession_Free(stored_session);
        stored_session = nullptr;
    }
}

} // namespace
