// Session records and the session buffer: the buffer's layout, its round
// trip through bytes and the attribute-set form, the refusals of bad
// buffers, and taking the session of a completed handshake.
#include "auth/ssl/hvxssl_session.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "auth/ssl/hvxssl.h"
#include "auth/ssl/hvxssl_params.h"
#include "auth/ssl/ssl_test_support.h"
#include "base/set/fwobj.h"
#include "cert/x509/fwCerts.h"
#include "support/captured_lines.h"

namespace {

using Buf = std::vector<unsigned char>;

struct RecordFree {
    void operator()(hvxSSLsession *r) const { hvxSSLsession_Free(r); }
};
using RecordPtr = std::unique_ptr<hvxSSLsession, RecordFree>;

// A client's session of a full handshake between two ends of the layer:
// anonymous DH, or RSA key exchange with a certificate of the named key.
struct Handshake {
    // Each end gets its own params, whose ctx is handed to the buffer pair below; both are freed
    // through ParamsPtr.
    ParamsPtr client{hvxSSLparams_New(0)}, server{hvxSSLparams_New(0)};
    SessionPtr session;
    X509 *peer = nullptr;

    // An empty key name selects anonymous DH; any other name gives the server a self-signed
    // certificate of that test key.
    explicit Handshake(const std::string &cert_key = "")
    {
        const char *row = "strong";
        int flags = HVXSSL_CIPHERS_ADH;
        if (cert_key.empty()) {
            // The anonymous DH suites need server DH parameters, which the library picks
            // automatically once this is set.
            SSL_CTX_set_dh_auto(server->ctx, 1);
        } else {
            flags = HVXSSL_CIPHERS_CERT;
            use_certificate(server->ctx, cert_key, "/CN=" + cert_key + ".example.test");
            // In the certificate case the client's suite list is set directly to one RSA key
            // exchange suite, so only the server goes through the layer's suite table.
            SSL_CTX_set_cipher_list(client->ctx, "AES128-SHA");
        }
        EXPECT_EQ(hvxSSLparams_SetCipherSuite(server.get(), row, row, flags), 0);
        if (cert_key.empty()) {
            EXPECT_EQ(hvxSSLparams_SetCipherSuite(client.get(), row, row, flags), 0);
        }
        SslPair pair(client->ctx, server->ctx);
        EXPECT_TRUE(pair.handshake());
        // SSL_get1_session adds a reference, so the session outlives the pair, which is destroyed
        // when the constructor returns.
        session.reset(SSL_get1_session(pair.client.get()));
        // The get0 form adds no reference, so the certificate is taken up here to stay valid after
        // the pair is gone; the destructor releases it, and stays null under anonymous DH.
        peer = SSL_get0_peer_certificate(pair.client.get());
        if (peer)
            X509_up_ref(peer);
    }
    ~Handshake() { X509_free(peer); }

    // The peer's certificate as a one-certificate chain.
    fwCerts *chain() const
    {
        // i2d_X509 allocates the DER itself when handed a null pointer; it is freed once
        // fwCert_Decode has read it. The caller owns the returned chain.
        unsigned char *der = nullptr;
        int len = i2d_X509(peer, &der);
        fwCerts *certs = new fwCerts(1);
        certs->Add(fwCert_Decode(reinterpret_cast<const char *>(der), len));
        OPENSSL_free(der);
        return certs;
    }
};

RecordPtr record_of(SSL_SESSION *session)
{
    // A new record has no references (see the last test); Save takes the one that RecordPtr's free
    // gives back.
    RecordPtr record(hvxSSLsession_Save(hvxSSLsession_New()));
    EXPECT_EQ(hvxSSLsession_Verify(record.get(), session), 0);
    // Distinct bytes (0xA0, 0xA1, ...) let the layout checks see that the md lands unshifted in
    // the buffer.
    for (int i = 0; i < HVXSSL_SESSION_MD_LEN; ++i)
        record->md[i] = static_cast<unsigned char>(0xA0 + i);
    return record;
}

Buf to_buf(const hvxSSLsession *record)
{
    // A null output asks only for the length; the second call must write exactly that many bytes.
    int len = hvxSSLsession_ToBuf(record, nullptr);
    EXPECT_GT(len, 0);
    // A failed length is clamped to zero so the vector is not sized from a negative number.
    Buf buf(static_cast<size_t>(len > 0 ? len : 0));
    EXPECT_EQ(hvxSSLsession_ToBuf(record, buf.data()), len);
    return buf;
}

// Little-endian: bytes 01 01 01 00 read as 0x00010101.
uint32_t le32(const Buf &b, size_t at)
{
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void put_le32(Buf &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Without a peer chain the buffer is a 36-byte header (version, total length, cipher id, 20-byte
// md, session DER length) and the session DER, with no chain length field.
TEST(SslSession, BufferWithoutChainReadsBackWithoutKeyHolder)
{
    Handshake hs;
    RecordPtr record = record_of(hs.session.get());
    // A record filled by Verify is not marked new, while one read back from a buffer is (see
    // below).
    EXPECT_EQ(record->is_new, 0);
    EXPECT_EQ(record->cipher_id, SSL_CIPHER_get_id(SSL_SESSION_get0_cipher(hs.session.get())));
    Buf buf = to_buf(record.get());
    int c = i2d_SSL_SESSION(hs.session.get(), nullptr);
    ASSERT_EQ(buf.size(), 36u + static_cast<size_t>(c));
    EXPECT_EQ(le32(buf, 0), 0x00010101u);
    // The total length field counts the whole buffer, header included.
    EXPECT_EQ(le32(buf, 4), buf.size());
    EXPECT_EQ(le32(buf, 8), record->cipher_id);
    EXPECT_EQ(memcmp(&buf[12], record->md, 20), 0);
    EXPECT_EQ(le32(buf, 32), static_cast<uint32_t>(c));

    RecordPtr back(hvxSSLsession_FromBuf(buf.data(), static_cast<int>(buf.size()), nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->references, 1);
    EXPECT_EQ(back->is_new, 1);
    EXPECT_EQ(back->cipher_id, record->cipher_id);
    EXPECT_EQ(memcmp(back->md, record->md, 20), 0);
    // The read-back record writes the same bytes again, so the layout holds no per-object data.
    EXPECT_EQ(hvxSSL_comp_session(back.get(), record.get()), 1);
    EXPECT_EQ(to_buf(back.get()), buf);

    unsigned char id[32] = {}, back_id[32] = {};
    EXPECT_EQ(hvxSSLsession_GetId(record.get(), id, 32), 0);
    EXPECT_EQ(hvxSSLsession_GetId(back.get(), back_id, 32), 0);
    EXPECT_EQ(memcmp(id, back_id, 32), 0);
    // A 31-byte output is one byte short of the 32-byte id and is refused.
    EXPECT_EQ(hvxSSLsession_GetId(record.get(), id, 31), -1);
    EXPECT_EQ(hvxSSLsession_GetEncStreangth(record.get()), -1) << "AES suites have no row";
}

TEST(SslSession, SetFormHoldsTheBufferAndTheTimeout)
{
    Handshake hs;
    RecordPtr record = record_of(hs.session.get());
    // Making the set form also sets the TLS session's timeout to the given value.
    fwset *set = hvxSSLsession_2set(record.get(), 77);
    ASSERT_TRUE(set);
    EXPECT_STREQ(fwobj_name(set), "");
    EXPECT_EQ(SSL_SESSION_get_timeout(record->ssl_session), 77);
    Buf buf = to_buf(record.get());
    // The value attribute holds the buffer as text of two characters per byte.
    EXPECT_EQ(strlen(fwobj_get(set, "value")), 2 * buf.size());
    RecordPtr back(hvxSSLseesion_from_set(set, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(to_buf(back.get()), buf);
    EXPECT_EQ(SSL_SESSION_get_timeout(back->ssl_session), 77);
    fwobj_destroy(set);

    fwset *empty = fwobj_new("");
    // A value that is not hex text gives no record.
    fwobj_put(empty, "value", "zz");
    EXPECT_EQ(hvxSSLseesion_from_set(empty, nullptr), nullptr);
    EXPECT_EQ(hvxSSLseesion_from_set(nullptr, nullptr), nullptr);
    fwobj_destroy(empty);
    EXPECT_EQ(hvxSSLsession_2set(nullptr, 0), nullptr);
}

TEST(SslSession, BufferWithChainNeedsTheKeyHolder)
{
    Handshake hs("rsa1024");
    RecordPtr record = record_of(hs.session.get());
    record->peer_chain = hs.chain();
    // With a null output fwCerts_2buf returns the encoded chain length d.
    int d = fwCerts_2buf(record->peer_chain, nullptr, 0);
    Buf buf = to_buf(record.get());
    size_t c = le32(buf, 32);
    // The chain adds a 4-byte length after the session DER, then its d bytes.
    ASSERT_EQ(buf.size(), 40 + c + static_cast<size_t>(d));
    EXPECT_EQ(le32(buf, 36 + c), static_cast<uint32_t>(d));
    Buf chain(static_cast<size_t>(d));
    fwCerts_2buf(record->peer_chain, reinterpret_cast<char *>(chain.data()), d);
    EXPECT_TRUE(std::equal(chain.begin(), chain.end(), buf.begin() + 40 + static_cast<long>(c)));
    CapturedLines lines;
    // A well-formed chain is still refused when no key holder is given to read it.
    EXPECT_EQ(hvxSSLsession_FromBuf(buf.data(), static_cast<int>(buf.size()), nullptr), nullptr);
    EXPECT_TRUE(lines.has("hvxSSLsession_FromBuf: no keyholder for chain"));
}

TEST(SslSession, BadBuffersAreRefused)
{
    Handshake hs;
    RecordPtr record = record_of(hs.session.get());
    const Buf good = to_buf(record.get());
    // With no chain, everything after the 36-byte header is the session DER.
    const size_t c = good.size() - 36;
    struct Case {
        const char *what;
        Buf (*make)(const Buf &good, size_t c);
        const char *line;
    } cases[] = {
        {"36 bytes", [](const Buf &g, size_t) { return Buf(g.begin(), g.begin() + 36); },
         "hvxSSLsession_FromBuf: buflen <= 36"},
        {"version 0x00010102",
         [](const Buf &g, size_t) {
             Buf b = g;
             // Byte 0 is the low byte, so the version becomes 0x00010102, 65794.
             b[0] = 2;
             return b;
         },
         "hvxSSLsession_FromBuf: version 65794 not 1"},
        {"one byte past the total",
         [](const Buf &g, size_t) {
             Buf b = g;
             // The buffer grows by one while its total field keeps the old size.
             b.push_back(0);
             return b;
         },
         "hvxSSLsession_FromBuf: length mismatching"},
        {"session longer than the buffer",
         [](const Buf &g, size_t c) {
             Buf b = g;
             put_le32(b, 32, static_cast<uint32_t>(c + 1));
             return b;
         },
         "hvxSSLsession_FromBuf: session len > buflen"},
        {"session length wrapping past the end",
         [](const Buf &g, size_t) {
             Buf b = g;
             // Adding 36 to this length overflows 32 bits; the refusal shows the check does not
             // wrap.
             put_le32(b, 32, 0xFFFFFFF0u);
             return b;
         },
         "hvxSSLsession_FromBuf: session len > buflen"},
        {"session shorter, leftover too short for a chain length",
         [](const Buf &g, size_t c) {
             Buf b = g;
             // The two bytes left after the shortened session are fewer than a 4-byte chain length
             // needs.
             put_le32(b, 32, static_cast<uint32_t>(c - 2));
             return b;
         },
         "hvxSSLsession_FromBuf mismatching chain len"},
        {"session DER broken",
         [](const Buf &g, size_t) {
             Buf b = g;
             // Flipping the first DER byte leaves the session decoder unable to consume the stated
             // length.
             b[36] ^= 0xFF;
             return b;
         },
         "hvxSSLsession_FromBuf: mismatching session len"},
        {"chain length beyond the end",
         [](const Buf &g, size_t c) {
             Buf b = g;
             // Six bytes: a chain length field and two chain bytes; the total field is rewritten
             // so only the chain check can fail.
             Buf tail = {0, 0, 0, 0, 0x30, 0};
             b.insert(b.end(), tail.begin(), tail.end());
             put_le32(b, 4, static_cast<uint32_t>(b.size()));
             // A chain length of 3 exceeds the 2 bytes after the field.
             put_le32(b, 36 + c, 3);
             return b;
         },
         "hvxSSLsession_FromBuf mismatching chain len"},
        {"chain length wrapping",
         [](const Buf &g, size_t c) {
             Buf b = g;
             Buf tail = {0, 0, 0, 0, 0x30, 0};
             b.insert(b.end(), tail.begin(), tail.end());
             put_le32(b, 4, static_cast<uint32_t>(b.size()));
             put_le32(b, 36 + c, 0xFFFFFFFEu);
             return b;
         },
         "hvxSSLsession_FromBuf mismatching chain len"},
        {"chain without key holder",
         [](const Buf &g, size_t c) {
             Buf b = g;
             // A length of 2 matches the two bytes after it exactly, so the refusal comes from the
             // missing key holder alone.
             Buf tail = {2, 0, 0, 0, 0x30, 0};
             b.insert(b.end(), tail.begin(), tail.end());
             put_le32(b, 4, static_cast<uint32_t>(b.size()));
             (void)c;
             return b;
         },
         "hvxSSLsession_FromBuf: no keyholder for chain"},
    };
    for (const Case &k : cases) {
        Buf bad = k.make(good, c);
        CapturedLines lines;
        EXPECT_EQ(hvxSSLsession_FromBuf(bad.data(), static_cast<int>(bad.size()), nullptr), nullptr)
            << k.what;
        EXPECT_TRUE(lines.has(k.line)) << k.what;
    }
    // A null buffer and a negative length are both refused before any parsing.
    EXPECT_EQ(hvxSSLsession_FromBuf(nullptr, 100, nullptr), nullptr);
    EXPECT_EQ(hvxSSLsession_FromBuf(good.data(), -1, nullptr), nullptr);
}

TEST(SslSession, TakingTheSessionOfAHandshake)
{
    // one and again use the same key but each gets its own certificate; other uses another key.
    Handshake one("rsa1024"), again("rsa1024"), other("rsa2048");
    RecordPtr record(hvxSSLsession_Save(hvxSSLsession_New()));
    ASSERT_EQ(hvxSSLsession_Verify(record.get(), one.session.get()), 0);
    EXPECT_EQ(record->ssl_session, one.session.get());
    EXPECT_EQ(record->is_new, 0);
    // The session carries a peer certificate and the record has no chain, so they do not match.
    EXPECT_EQ(hvxSSL_eq_session(record.get(), one.session.get()), 0) << "the record has no chain yet";
    record->peer_chain = one.chain();

    // Each handshake made its own certificate: the same key under another
    // certificate is another peer.
    EXPECT_EQ(hvxSSL_eq_session(record.get(), one.session.get()), 1);
    // A refused session leaves the record holding its earlier TLS session.
    EXPECT_EQ(hvxSSLsession_Verify(record.get(), again.session.get()), -1);
    EXPECT_EQ(hvxSSLsession_Verify(record.get(), other.session.get()), -1);
    EXPECT_EQ(record->ssl_session, one.session.get());

    // The duplicate is a distinct object with the same peer certificate.
    SessionPtr copy(SSL_SESSION_dup(one.session.get()));
    ASSERT_EQ(hvxSSLsession_Verify(record.get(), copy.get()), 0);
    EXPECT_EQ(record->ssl_session, copy.get()) << "an equal peer's new session object is taken";
    EXPECT_EQ(hvxSSL_comp_session(record.get(), record.get()), 1);

    Handshake anonymous;
    RecordPtr plain = record_of(anonymous.session.get());
    EXPECT_EQ(hvxSSL_eq_session(plain.get(), anonymous.session.get()), 1) << "neither has a certificate";
    // Records of different peers compare unequal, and a null record gives -1.
    EXPECT_EQ(hvxSSL_comp_session(plain.get(), record.get()), 0);
    EXPECT_EQ(hvxSSL_comp_session(plain.get(), nullptr), -1);
    EXPECT_EQ(hvxSSLsession_Verify(plain.get(), nullptr), -1);
}

TEST(SslSession, ReferencesAndTheServerCache)
{
    RecordPtr record(hvxSSLsession_New());
    EXPECT_EQ(record->references, 0);
    {
        CapturedLines lines;
        // Freeing at zero references logs the count going to -1; the count is then set to 1 so
        // RecordPtr's free releases the record.
        hvxSSLsession_Free(record.get());
        EXPECT_TRUE(lines.has("hvxSSLsession_Free references = -1"));
    }
    record->references = 1;

    Handshake hs;
    RecordPtr taken = record_of(hs.session.get());
    ParamsPtr params(hvxSSLparams_New(0));
    // loadsession returns 0 for a record with no TLS session, 1 when it loads one, and -1 for null
    // params.
    EXPECT_EQ(hvxSSL_loadsession(params.get(), record.get()), 0) << "no TLS session";
    EXPECT_EQ(hvxSSL_loadsession(params.get(), taken.get()), 1);
    EXPECT_EQ(hvxSSL_loadsession(nullptr, taken.get()), -1);
    // A zero length gives no record, whatever the data pointer holds.
    EXPECT_EQ(hvxSSLsession_NewB(3, reinterpret_cast<const unsigned char *>("abc"), 0, nullptr), nullptr);
}

} // namespace
