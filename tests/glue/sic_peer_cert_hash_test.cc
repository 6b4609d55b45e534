// The peer certificate hash of a session: a client connection bound to TLS
// against a server showing the gateway certificate, carried by a session
// of an authenticated connection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/ssl_conn_test_support.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "crypto/util/six_words.h"
#include "glue/sic_glue.h"
#include "session/comm/nexal_comm.h"
#include "session/comm/nexal_comm_record.h"
#include "session/env/nexal_errno.h"
#include "session/session/nexal_session_record.h"
#include "tests/glue/glue_cert_test_support.h"
#include "tests/sic/sic_lines_test_support.h"

namespace {

// The server context gets the gateway certificate and key before both ends are bound. The session
// → comm → tcp chain then points at the client's connection, marked as an authenticated, connected
// comm, which is the route nexal_sic_get_peer_cert_hash follows.
class PeerCertHashTest : public TlsPairTest {
protected:
    NexalTcpConn tcp{};
    _NexalComm comm{};
    _NexalSession session{};

    void SetUp() override
    {
        TlsPairTest::SetUp();
        // Stop if the base SetUp already failed fatally.
        if (HasFatalFailure())
            return;
        const SicFiles &files = GlueCertFiles::get().sic;
        ASSERT_EQ(
            SSL_CTX_use_certificate_file(server_params->ctx.get(), files.gw_pem.c_str(), SSL_FILETYPE_PEM),
            1);
        ASSERT_EQ(SSL_CTX_use_PrivateKey_file(server_params->ctx.get(), test_key("rsa1024").c_str(),
                                              SSL_FILETYPE_PEM),
                  1);
        // The certificate and key must be on the server context before binding, or the handshake
        // would not present them.
        ASSERT_TRUE(bind_both());
        ASSERT_TRUE(both_negotiated());
        ASSERT_TRUE(client.connected && server.connected);
        tcp.conn = client.conn;
        comm.tcp = &tcp;
        comm.type = NEXAL_COMM_AUTH;
        comm.state = NEXAL_COMM_CONNECTED;
        session.comm = &comm;
    }

    // The server's certificate as the peer chain of the client's session,
    // where the certificate methods' verification keeps it.
    void keep_peer_chain()
    {
        _hvxSSL *tls = hvxSSL_fwasyncGetSSL(client.conn);
        // Two-call pattern: with a null buffer the call returns the DER length, and the second
        // call fills a buffer of that size.
        std::string der(static_cast<size_t>(hvxSSL_GetPeerCertificate(tls, nullptr)), '\0');
        ASSERT_FALSE(der.empty());
        ASSERT_EQ(hvxSSL_GetPeerCertificate(tls, reinterpret_cast<unsigned char *>(der.data())),
                  int(der.size()));
        fwCerts *chain = new fwCerts(1);
        chain->Add(fwCert_Decode(der.data(), int(der.size())));
        // The session's peer_chain takes ownership of the new chain through reset.
        hvxSSL_GetSession(tls)->peer_chain.reset(chain);
    }
};

// The SHA-1 fingerprint the openssl tool gives for the PEM file, as bytes.
Bytes tool_fingerprint(const std::string &pem)
{
    std::string out = command_output("openssl x509 -noout -fingerprint -sha1 -in " + pem);
    Bytes bytes;
    // After '=' each byte is two hex digits followed by ':', so the cursor steps by 3. For
    // "=AB:CD" it reads "AB" then "CD" and stops at the first non-hex character.
    for (size_t at = out.find('=') + 1; at + 2 <= out.size() && isxdigit(out[at]); at += 3)
        bytes.push_back(static_cast<unsigned char>(std::stoul(out.substr(at, 2), nullptr, 16)));
    return bytes;
}

TEST_F(PeerCertHashTest, HashIsThePeerCertificatesFingerprintAndItsWords)
{
    // asym_sslca is accepted as a certificate-authenticated method for the hash.
    client.conn->sic_method = "asym_sslca";
    keep_peer_chain();
    unsigned char hash[32];
    int hash_len = sizeof hash;
    char words[99];
    // The buffer holds 32 bytes, and the call rewrites hash_len to the 20 bytes of SHA-1.
    ASSERT_EQ(nexal_sic_get_peer_cert_hash(&session, hash, &hash_len, words, sizeof words), 0);
    ASSERT_EQ(hash_len, 20);
    const Bytes expected = tool_fingerprint(GlueCertFiles::get().sic.gw_pem);
    EXPECT_EQ(Bytes(hash, hash + hash_len), expected);
    char tool_words[99];
    ASSERT_EQ(hashToEng(expected.data(), int(expected.size()), tool_words, sizeof tool_words), 0);
    EXPECT_STREQ(words, tool_words);

    // Without a text buffer only the hash is given.
    memset(hash, 0, sizeof hash);
    // A length of exactly 20 is enough.
    hash_len = 20;
    EXPECT_EQ(nexal_sic_get_peer_cert_hash(&session, hash, &hash_len, nullptr, 0), 0);
    EXPECT_EQ(Bytes(hash, hash + 20), expected);
}

TEST_F(PeerCertHashTest, RefusalsSayWhy)
{
    struct Case {
        const char *method;
        bool chain;
        int hash_len;
        int text_len;
        int hash_len_after;
        const char *line;
    };
    // Rows: no method; a method outside the SSLCA family; 19 bytes, where hash_len is rewritten to
    // the needed 20; no kept chain; and a text buffer of 98 bytes, which the test expects too
    // short for the words.
    const Case cases[] = {
        {nullptr, true, 20, 0, 20, "nexal_sic_get_peer_cert_hash: sic_method undefined"},
        {"none", true, 20, 0, 20, "nexal_sic_get_peer_cert_hash: sic_method is not SSLCA"},
        {"sslca", true, 19, 0, 20, "nexal_sic_get_peer_cert_hash: hash_len too short given 19 should be 20"},
        {"sslca", false, 20, 0, 20, "nexal_sic_get_peer_cert_hash: get CERT failed"},
        {"sslca_clear", true, 20, 98, 20, "nexal_sic_get_peer_cert_hash: get CERT string failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        client.conn->sic_method = c.method;
        // A reference to the kept chain, so the no-chain row's reset drops it and a later row
        // rebuilds it with keep_peer_chain.
        fwCertsPtr &kept = hvxSSL_GetSession(hvxSSL_fwasyncGetSSL(client.conn))->peer_chain;
        if (c.chain && !kept)
            keep_peer_chain();
        if (!c.chain)
            kept.reset();
        unsigned char hash[20];
        char words[99];
        int hash_len = c.hash_len;
        Lines lines;
        EXPECT_EQ(nexal_sic_get_peer_cert_hash(&session, hash, &hash_len, words, c.text_len), -1);
        EXPECT_EQ(hash_len, c.hash_len_after);
        EXPECT_TRUE(lines.has(c.line));
    }
    int hash_len = 20;
    unsigned char hash[20];
    EXPECT_EQ(nexal_sic_get_peer_cert_hash(nullptr, hash, &hash_len, nullptr, 0), -1);
    EXPECT_EQ(nexal_errno, NEXAL_ERR_NULL_ARG);
}

} // namespace
