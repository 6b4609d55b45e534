// The sslca messages as the peer reads them: each set goes through its
// wire form and the frame's set reader before the message's reader takes
// it.
#include "auth/sslca/sslca_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "auth/frame/auth_msg.h"
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/keys/hvxssl_keys.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/sslca/sslca_crl_test_support.h"
#include "auth/sslca/sslca_def.h"
#include "base/set/EncodeSet.h"
#include "base/set/fwobj.h"
#include "runtime/conn/fwasync.h"

namespace {

// Deleter that lets a unique_ptr release the SSL parameters through hvxSSLparams_Free, so they are
// freed even when an ASSERT below leaves the test early.
struct ParamsRelease {
    void operator()(_hvxSSLparams *p) const { hvxSSLparams_Free(p); }
};

// The set as the peer's reader gets it.
SetPtr over_the_wire(fwset *set)
{
    // Takes ownership of the given set, so it is freed once encoded, whatever the checks report;
    // the caller must not free it again.
    SetPtr sent(set);
    EXPECT_TRUE(sent);
    int len = 0;
    // EncodeFwset returns a heap buffer, released with free below, and writes its byte count into
    // len; the parse reads exactly those len bytes as an sslca-family set.
    unsigned char *bytes = EncodeFwset(sent.get(), &len);
    EXPECT_NE(bytes, nullptr);
    SetPtr got(auth_msg_parse_set(bytes, len, AuthMsgFamily::sslca));
    free(bytes);
    EXPECT_TRUE(got);
    return got;
}

uint32_t field_be32(fwset *obj, const char *name)
{
    // Zeroed first, so a missing or short field reads as 0 rather than stack garbage, while the
    // EXPECT still reports it.
    unsigned char b[4] = {};
    EXPECT_EQ(fwobj_getbinary(obj, name, b, 4), 4);
    // Big-endian assembly: the bytes 00 00 01 02 give 258.
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

using SslcaMessages = SslcaCertsTest;

TEST_F(SslcaMessages, CaListNamesTheRootCasInKeyHolderOrder)
{
    // The CA of other is added to the holder first, so the list is expected to name other before
    // root.
    PkiPtr<fwRootCA> a = root_ca_of(other.get(), "other"), b = root_ca_of(root.get());
    PkiPtr<fwKeyHolder> holder{fwKeyHolder_New()};
    std::unique_ptr<_hvxSSLparams, ParamsRelease> params(hvxSSLparams_New(0));
    ASSERT_EQ(hvxSSLparams_SetKeyholder(params.get(), holder.get()), 0);
    // The holder on params has no CA yet, so the check gives 1; a null params gives 0, and after
    // the two AddCA calls it gives 0.
    EXPECT_EQ(sslca_keyholder_without_ca(params.get()), 1);
    EXPECT_EQ(sslca_keyholder_without_ca(nullptr), 0);
    ASSERT_EQ(holder->AddCA(a.get()), 0);
    ASSERT_EQ(holder->AddCA(b.get()), 0);
    EXPECT_EQ(sslca_keyholder_without_ca(params.get()), 0);

    // Each member of the CA list is one DN entry, in the holder's order, matched against the
    // expected array by index.
    SetPtr msg = over_the_wire(sslca_msg_ca_list(holder.get()));
    EXPECT_TRUE(auth_msg_set_is(msg.get(), SSLCA_MSG_CA_LIST));
    ASSERT_EQ(fwobj_nmember(msg.get()), 2);
    const fwCert *expected[] = {other.get(), root.get()};
    for (int i = 0; i < 2; ++i) {
        fwset *entry = fwobj_ithmember(msg.get(), i);
        std::unique_ptr<fwDN> dn(auth_sslca_set_2fwDN(entry));
        ASSERT_TRUE(dn);
        EXPECT_TRUE(*dn == *expected[i]->Subject());
        const unsigned char *der = nullptr;
        int len = 0;
        // The subject's DER length is what the entry's 4-byte dn_len field must carry.
        ASSERT_EQ(expected[i]->Subject()->DerEncode(&der, &len), 0);
        EXPECT_EQ(field_be32(entry, "dn_len"), uint32_t(len));
    }

    // Null-argument cases: a null target set gives -60, a null holder -20, and building the list
    // from a null holder yields no set.
    EXPECT_EQ(sslca_KeyHolderRootCA_2set(nullptr, holder.get()), -60);
    EXPECT_EQ(sslca_KeyHolderRootCA_2set(msg.get(), nullptr), -20);
    EXPECT_EQ(sslca_msg_ca_list(nullptr), nullptr);
    EXPECT_TRUE(auth_msg_set_is(over_the_wire(sslca_msg_ca_cert_req()).get(), SSLCA_MSG_CA_CERT_REQ));
    EXPECT_TRUE(auth_msg_set_is(over_the_wire(sslca_msg_ca_list_finish()).get(), SSLCA_MSG_CA_LIST_FINISH));
}

// Peer-fed entries: what a reader refuses.
TEST_F(SslcaMessages, ReadersRefuseMissingOrMalformedValues)
{
    SetPtr msg = over_the_wire(sslca_msg_server_ca_cert(root.get()));
    PkiPtr<fwCert> back(sslca_msg_read_ca_cert(msg.get()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *root);

    // Five bytes the readers must reject as DER, used both under a stray name and under the real
    // field names.
    const unsigned char not_der[] = {0x30, 0x82, 0x7f, 0xff, 0x01};
    struct Row {
        const char *what;
        const char *name;
        const unsigned char *bytes;
        int len;
    } rows[] = {
        {"missing", "other", not_der, 5},
        {"not DER", "", not_der, 5},
        {"empty", "", not_der, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        SetPtr entry(fwobj_new(""));
        fwobj_putbinary(entry.get(), row.name, row.bytes, row.len);
        // For the missing row the name is non-empty, so "other" is written twice and ca_cert never
        // exists; the other rows put the bad or zero-length bytes under ca_cert.
        fwobj_putbinary(entry.get(), row.name[0] ? row.name : "ca_cert", row.bytes, row.len);
        // crl_date gets 5 or 0 bytes, never the 4 a date needs, so the date reader fails on every
        // row.
        fwobj_putbinary(entry.get(), "crl_date", row.bytes, row.len);
        EXPECT_EQ(auth_sslca_set_2fwDN(entry.get()), nullptr);
        EXPECT_EQ(sslca_msg_read_ca_cert(entry.get()), nullptr);
        // Preset to 7 so the check shows that a failed read leaves the output untouched.
        uint32_t date = 7;
        EXPECT_EQ(sslca_crlreq_date(entry.get(), &date), -1);
        EXPECT_EQ(date, 7u);
    }
}

// The answer to a CRL request by the dates of both lists: b the
// requester's, c the answerer's.
TEST_F(SslcaMessages, CrlAnswerFollowsTheDates)
{
    const SslcaPki &pki = SslcaPki::get();
    CrlPtr own = crl_of(pki.crl_newer);
    // c is the answerer's own CRL date; it must be above zero so that the c - 1 row does not wrap
    // around.
    const uint32_t c = sslca_crl_date(own.get());
    ASSERT_GT(c, 0u);
    enum Outcome { both_empty, asks_for_list, sends_list };
    struct Row {
        const char *what;
        const fwCRL *own;
        uint32_t b;
        Outcome outcome;
    } rows[] = {
        {"b = c", own.get(), c, both_empty},
        {"c < b", own.get(), c + 1, asks_for_list},
        {"c > b", own.get(), c - 1, sends_list},
        {"c > b = 0", own.get(), 0, sends_list},
        {"neither has a list", nullptr, 0, both_empty},
        {"only the requester has one", nullptr, c, asks_for_list},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The requester names leaf with date b; after the wire round trip its crl_req list is what
        // the answerer reads.
        SetPtr req = over_the_wire(sslca_msg_crl_req(sslca_crlreq_list(leaf.get(), row.b)));
        fwset *req_list = fwobj_getobj(req.get(), "crl_req", 0);
        ASSERT_NE(req_list, nullptr);
        SetPtr answer(fwobj_new(SSLCA_MSG_SERVER_CRL_ANSWER));
        // The answerer compares b with c: for c + 1 it asks for the requester's newer list, for c
        // - 1 or 0 it sends its own, and for equal dates it does neither.
        ASSERT_EQ(sslca_fill_crl_answer(answer.get(), req_list, leaf.get(), row.own), 0);
        // release hands the filled answer to over_the_wire, which frees it and returns the parsed
        // copy.
        answer = over_the_wire(answer.release());
        fwset *asks = fwobj_getobj(answer.get(), "crl_req", 0);
        fwset *sends = fwobj_getobj(answer.get(), "crl_answer", 0);
        ASSERT_NE(asks, nullptr);
        ASSERT_NE(sends, nullptr);
        // Both lists are present on every row; at most one of them holds a single entry.
        EXPECT_EQ(fwobj_nmember(asks), row.outcome == asks_for_list ? 1 : 0);
        EXPECT_EQ(fwobj_nmember(sends), row.outcome == sends_list ? 1 : 0);
        if (row.outcome == asks_for_list) {
            fwset *entry = fwobj_ithmember(asks, 0);
            uint32_t date = 1;
            ASSERT_EQ(sslca_crlreq_date(entry, &date), 0);
            // The request back carries the answerer's own date, here sslca_crl_date(row.own),
            // whether or not the answerer has a list.
            EXPECT_EQ(date, sslca_crl_date(row.own));
            std::unique_ptr<fwDN> dn(auth_sslca_set_2fwDN(fwobj_getobj(entry, "dn", 0)));
            ASSERT_TRUE(dn);
            EXPECT_TRUE(*dn == *leaf->Subject());
        }
        if (row.outcome == sends_list) {
            fwset *entry = fwobj_ithmember(sends, 0);
            // Sized one byte past the expected DER length, so a longer stored field could give a
            // larger count instead of being cut at exactly the expected size.
            Bytes der(pki.crl_newer.size() + 1);
            EXPECT_EQ(fwobj_getbinary(entry, "crl", der.data(), int(der.size())), int(pki.crl_newer.size()));
            der.resize(pki.crl_newer.size());
            EXPECT_EQ(der, pki.crl_newer);
            EXPECT_EQ(field_be32(entry, "crl_len"), uint32_t(pki.crl_newer.size()));
        }
    }

    // An empty request list gets two empty lists; a request without a
    // readable date, or without the certificate of reference, none.
    SetPtr empty_list(fwobj_newlist());
    SetPtr answer(fwobj_new(SSLCA_MSG_CLIENT_CRL_ANSWER));
    // With an empty request list there is nothing to look up, so even a null certificate of
    // reference succeeds.
    ASSERT_EQ(sslca_fill_crl_answer(answer.get(), empty_list.get(), nullptr, own.get()), 0);
    EXPECT_EQ(fwobj_nmember(fwobj_getobj(answer.get(), "crl_answer", 0)), 0);
    SetPtr bad_list(fwobj_newlist());
    fwobj_append(bad_list.get(), fwobj_new(""));
    SetPtr answer2(fwobj_new(SSLCA_MSG_CLIENT_CRL_ANSWER));
    // The one entry has no crl_date, so filling fails with -1.
    EXPECT_EQ(sslca_fill_crl_answer(answer2.get(), bad_list.get(), leaf.get(), own.get()), -1);
    SetPtr good_list(sslca_crlreq_list(leaf.get(), 0));
    // A well-formed request with no certificate of reference also fails; after both failures
    // answer2 still has no crl_req member.
    EXPECT_EQ(sslca_fill_crl_answer(answer2.get(), good_list.get(), nullptr, own.get()), -1);
    EXPECT_EQ(fwobj_getobj(answer2.get(), "crl_req", 0), nullptr) << "nothing half-made is left";
}

// The exchange before TLS, over a connection whose opaque is the
// method's definitions: a server with keys under the reference root only.
class SslcaCaExchange : public SslcaCertsTest {
protected:
    // The holder knows both roots but gets a certified key only under root, so a search can find a
    // CA without a key.
    void SetUp() override
    {
        SslcaCertsTest::SetUp();
        ca = root_ca_of(root.get());
        other_ca = root_ca_of(other.get(), "other");
        ASSERT_EQ(holder->AddCA(other_ca.get()), 0);
        ASSERT_EQ(holder->AddCA(ca.get()), 0);
        key = rsa_key("rsa1024");
        own = certified_key("gw-a", {leaf.get()}, ca.get(), key.get());
        ASSERT_EQ(holder->AddCertKey(own.get()), 0);
        // The handlers find the definitions through conn.opaque, so the connection points at them.
        defs = sslcaInit_Ex(1, holder.get(), nullptr, 0, 0);
        ASSERT_NE(defs, nullptr);
        conn.opaque = defs;
    }
    // Only defs needs an explicit free; the PkiPtr members release the keys, the CAs and the
    // holder.
    void TearDown() override { sic_sslca_Free(defs); }

    // A client CA list naming these certificates' subjects, as received.
    SetPtr ca_list(std::initializer_list<fwCert *> certs)
    {
        // Each certificate's subject DN becomes one member of the list, and the list then makes
        // the wire round trip as a received message would.
        fwset *msg = fwobj_new(SSLCA_MSG_CA_LIST);
        for (fwCert *cert : certs)
            EXPECT_EQ(Cert_dn_2set(cert, msg, nullptr), 0);
        return over_the_wire(msg);
    }

    PkiPtr<fwRootCA> ca, other_ca;
    PkiPtr<fwPubKey> key;
    PkiPtr<fwCertifiedKey> own;
    PkiPtr<fwKeyHolder> holder{fwKeyHolder_New()};
    SSLcaDef *defs = nullptr;
    FwConn conn{};
};

TEST_F(SslcaCaExchange, ServerTakesTheKeyOfTheFirstListedCaItKnows)
{
    fwCertifiedKey *chosen = nullptr;
    // other is listed first but has no key under it, so the search moves on to root and picks own.
    EXPECT_EQ(sslca_findCert_2Cert(ca_list({other.get(), root.get()}).get(), &conn, &chosen), 0);
    EXPECT_EQ(chosen, own.get()) << "the CA without a key is passed over";
    // Reset so the checks below show that failed searches leave chosen null.
    chosen = nullptr;
    // A list with only the keyless CA, or an empty list, finds no key.
    EXPECT_EQ(sslca_findCert_2Cert(ca_list({other.get()}).get(), &conn, &chosen), -1);
    EXPECT_EQ(sslca_findCert_2Cert(ca_list({}).get(), &conn, &chosen), -1);
    EXPECT_EQ(chosen, nullptr);

    // A member that is no DN entry ends the search, even before a match.
    SetPtr broken = ca_list({root.get()});
    fwobj_insert(broken.get(), fwobj_new(""));
    EXPECT_EQ(sslca_findCert_2Cert(broken.get(), &conn, &chosen), -1);
    FwConn bare{};
    // A connection with no definitions behind opaque fails even though root has a key.
    EXPECT_EQ(sslca_findCert_2Cert(ca_list({root.get()}).get(), &bare, &chosen), -1);
    EXPECT_EQ(chosen, nullptr);
}

TEST_F(SslcaCaExchange, ClientInstallsTheReceivedCaAsARootCa)
{
    PkiPtr<fwKeyHolder> empty{fwKeyHolder_New()};
    // A client side whose holder starts empty, so any CA found afterwards was installed by the
    // handler.
    SSLcaDef *client = sslcaInit_Ex(7, empty.get(), nullptr, 0, 0);
    ASSERT_NE(client, nullptr);
    FwConn client_conn{};
    client_conn.opaque = client;

    SetPtr bad(fwobj_new(SSLCA_MSG_SERVER_CA_CERT));
    const unsigned char junk[] = {0x30, 0x01, 0x00};
    fwobj_putbinary(bad.get(), "ca_cert", junk, sizeof junk);
    // Malformed ca_cert bytes are refused, and the holder still has no CA for root's subject.
    EXPECT_EQ(sslca_set_ca_cert(&client_conn, bad.get()), -1);
    EXPECT_EQ(empty->CAByDN(root->Subject()), nullptr);

    ASSERT_EQ(sslca_set_ca_cert(&client_conn, over_the_wire(sslca_msg_server_ca_cert(root.get())).get()), 0);
    // After a valid server CA message, the holder has a root CA for root's subject, holding the
    // same certificate.
    fwRootCA *installed = empty->CAByDN(root->Subject());
    ASSERT_NE(installed, nullptr);
    EXPECT_TRUE(*installed->Cert() == *root);
    EXPECT_EQ(installed->CaType(), 4);
    EXPECT_EQ(installed->ValidationType(), 0xFFFFu);
    FwConn bare{};
    // Without definitions the handler fails before it reads the message.
    EXPECT_EQ(sslca_set_ca_cert(&bare, bad.get()), -1);
    // The client definitions are not owned by the fixture, so the test frees them itself.
    sic_sslca_Free(client);
}

TEST_F(SslcaCaExchange, CertificateOfReferenceIsThePeersElseNone)
{
    _hvxSSL ssl;
    // A default _hvxSSL has neither a session nor an own key, so no certificate is found.
    EXPECT_EQ(sslca_Get_cert(&ssl), nullptr) << "no session, no own key";
    hvxSSLsession *session = hvxSSLsession_Save(hvxSSLsession_New());
    session->peer_chain.reset(new fwCerts(0));
    fwSavePKobj(leaf.get()); // for the chain, which takes it over
    // The peer chain holds only leaf, so leaf is what sslca_Get_cert must return.
    session->peer_chain->Add(leaf.get());
    ssl.session.reset(session);
    EXPECT_EQ(sslca_Get_cert(&ssl), leaf.get());
    ssl.session.reset();

    fwCertifiedKey *chosen = nullptr;
    FwConn bare{};
    // Sending the CA certificate needs definitions on the connection; both a bare connection and a
    // null one give -1.
    EXPECT_EQ(sslca_send_ca_cert(&bare, &chosen), -1) << "no definitions";
    EXPECT_EQ(sslca_send_ca_cert(nullptr, &chosen), -1);
}

} // namespace
