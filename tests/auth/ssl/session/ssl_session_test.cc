// Session records and the session buffer: the buffer's layout, its round
// trip through bytes and the attribute-set form, the refusals of bad
// buffers, and taking the session of a completed handshake.
#include "auth/ssl/session/hvxssl_session.h"

#include <gtest/gtest.h>

#include <openssl/hmac.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/keys/ssl_keys_test_support.h"
#include "auth/ssl/ssl_test_support.h"
#include "base/set/FwAtom.h"
#include "base/set/fwobj.h"
#include "cert/x509/fwCerts.h"
#include "support/captured_lines.h"
#include "support/secret_watch.h"

namespace {

using Buf = std::vector<unsigned char>;

// A client's session of a full handshake between two ends of the layer:
// anonymous DH, or RSA key exchange with a certificate of the named key.
struct Handshake {
    // Each end gets its own parameter set, so the cipher setup below can differ between client and
    // server.
    ParamsPtr client{hvxSSLparams_New(0)}, server{hvxSSLparams_New(0)};
    SessionPtr session;
    X509 *peer = nullptr;

    // An empty key name asks for an anonymous DH handshake. Any other name puts a certificate for
    // that key, with subject "/CN=<name>.example.test", on the server and limits the client to RSA
    // key exchange.
    explicit Handshake(const std::string &cert_key = "")
    {
        const char *row = "strong";
        int flags = HVXSSL_CIPHERS_ADH;
        if (cert_key.empty()) {
            // Anonymous DH needs server DH parameters, and the automatic choice supplies them.
            SSL_CTX_set_dh_auto(server->ctx.get(), 1);
        } else {
            flags = HVXSSL_CIPHERS_CERT;
            use_certificate(server->ctx.get(), cert_key, "/CN=" + cert_key + ".example.test");
            // In the certificate case only this suite list configures the client, because the
            // suite row below is set on the client only when the handshake is anonymous.
            SSL_CTX_set_cipher_list(client->ctx.get(), "AES128-SHA");
        }
        EXPECT_EQ(hvxSSLparams_SetCipherSuite(server.get(), row, row, flags), 0);
        if (cert_key.empty()) {
            EXPECT_EQ(hvxSSLparams_SetCipherSuite(client.get(), row, row, flags), 0);
        }
        SslPair pair(client->ctx.get(), server->ctx.get());
        EXPECT_TRUE(pair.handshake());
        // SSL_get1_session adds a reference, so the session stays valid after the pair is torn
        // down at the end of the constructor.
        session.reset(SSL_get1_session(pair.client.get()));
        // The get0 form does not add a reference. The up-ref below keeps the certificate alive
        // after the pair goes, and the destructor drops it again.
        peer = SSL_get0_peer_certificate(pair.client.get());
        if (peer)
            X509_up_ref(peer);
    }
    // X509_free does nothing on a null pointer, so an anonymous handshake, which has no peer
    // certificate, needs no check here.
    ~Handshake() { X509_free(peer); }

    // The peer's certificate as a one-certificate chain.
    fwCerts *chain() const
    {
        // With a null output pointer, i2d_X509 allocates the DER buffer itself, and that buffer
        // must be released with OPENSSL_free once it has been decoded.
        unsigned char *der = nullptr;
        int len = i2d_X509(peer, &der);
        // The caller owns the returned list; the tests hand it to a record's peer_chain.
        fwCerts *certs = new fwCerts(1);
        certs->Add(fwCert_Decode(reinterpret_cast<const char *>(der), len));
        OPENSSL_free(der);
        return certs;
    }
};

// A record holding the handshake's session. Save raises the reference count from the 0 that New
// gives. The digest gets the marker pattern 0xA0, 0xA1, … 0xB3, so its 20 bytes are easy to find
// at buffer offsets 12 to 31.
RecordPtr record_of(SSL_SESSION *session)
{
    RecordPtr record(hvxSSLsession_Save(hvxSSLsession_New()));
    EXPECT_EQ(hvxSSLsession_Verify(record.get(), session), 0);
    for (int i = 0; i < HVXSSL_SESSION_MD_LEN; ++i)
        record->md[i] = static_cast<unsigned char>(0xA0 + i);
    return record;
}

// The first call, with a null output, only asks for the length; the second writes into a buffer of
// exactly that size. A failed length gives an empty buffer, so the second expectation still runs
// without writing out of bounds.
Buf to_buf(const hvxSSLsession *record)
{
    int len = hvxSSLsession_ToBuf(record, nullptr);
    EXPECT_GT(len, 0);
    Buf buf(static_cast<size_t>(len > 0 ? len : 0));
    EXPECT_EQ(hvxSSLsession_ToBuf(record, buf.data()), len);
    return buf;
}

// Little-endian read: the bytes 01 01 01 00 give 0x00010101.
uint32_t le32(const Buf &b, size_t at)
{
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// The inverse of le32. For example, 3 is written as 03 00 00 00.
void put_le32(Buf &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The buffer without a chain has a 36-byte header: version at 0, total length at 4, cipher id at
// 8, the 20-byte digest at 12 and the length of the session DER at 32. The DER itself follows from
// offset 36.
TEST(SslSession, BufferWithoutChainReadsBackWithoutKeyHolder)
{
    Handshake hs;
    RecordPtr record = record_of(hs.session.get());
    // A record that took a live session starts with is_new 0. Reading a buffer back, as below,
    // gives 1.
    EXPECT_EQ(record->is_new, 0);
    EXPECT_EQ(record->cipher_id, SSL_CIPHER_get_id(SSL_SESSION_get0_cipher(hs.session.get())));
    Buf buf = to_buf(record.get());
    // With a null output pointer, i2d_SSL_SESSION only measures the DER, which is the size the
    // header's session length must report.
    int c = i2d_SSL_SESSION(hs.session.get(), nullptr);
    ASSERT_EQ(buf.size(), 36u + static_cast<size_t>(c));
    EXPECT_EQ(le32(buf, 0), 0x00010101u);
    EXPECT_EQ(le32(buf, 4), buf.size());
    EXPECT_EQ(le32(buf, 8), record->cipher_id);
    EXPECT_EQ(memcmp(&buf[12], record->md, 20), 0);
    EXPECT_EQ(le32(buf, 32), static_cast<uint32_t>(c));

    RecordPtr back(hvxSSLsession_FromBuf(buf.data(), static_cast<int>(buf.size()), nullptr));
    ASSERT_TRUE(back);
    // A record read back holds one reference and is marked new, whatever the written record's
    // flags were.
    EXPECT_EQ(back->references, 1);
    EXPECT_EQ(back->is_new, 1);
    EXPECT_EQ(back->cipher_id, record->cipher_id);
    EXPECT_EQ(memcmp(back->md, record->md, 20), 0);
    EXPECT_EQ(hvxSSL_comp_session(back.get(), record.get()), 1);
    EXPECT_EQ(to_buf(back.get()), buf);

    unsigned char id[32] = {}, back_id[32] = {};
    // The id field is 32 bytes. Asking with 31 bytes of room is refused with -1.
    EXPECT_EQ(hvxSSLsession_GetId(record.get(), id, 32), 0);
    EXPECT_EQ(hvxSSLsession_GetId(back.get(), back_id, 32), 0);
    EXPECT_EQ(memcmp(id, back_id, 32), 0);
    EXPECT_EQ(hvxSSLsession_GetId(record.get(), id, 31), -1);
    // An id shorter than the field leaves zeros after it, whatever the
    // buffer held.
    const unsigned char short_id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(SSL_SESSION_set1_id(record->ssl_session.get(), short_id, sizeof short_id), 1);
    // Filling with 0xa5 first proves that the bytes after the 8-byte id are written as zeros
    // rather than left alone.
    memset(id, 0xa5, sizeof id);
    EXPECT_EQ(hvxSSLsession_GetId(record.get(), id, 32), 0);
    unsigned char want[32] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(memcmp(id, want, 32), 0);
    EXPECT_EQ(hvxSSLsession_GetEncStreangth(record.get()), -1) << "AES suites have no row";
}

TEST(SslSession, SetFormHoldsTheBufferAndTheTimeout)
{
    Handshake hs;
    RecordPtr record = record_of(hs.session.get());
    // Writing the set form with 77 also sets the TLS session's timeout to 77, as the check below
    // shows.
    fwset *set = hvxSSLsession_2set(record.get(), 77);
    ASSERT_TRUE(set);
    EXPECT_STREQ(fwobj_name(set), "");
    EXPECT_EQ(SSL_SESSION_get_timeout(record->ssl_session.get()), 77);
    Buf buf = to_buf(record.get());
    // The value is hex text: two characters for each buffer byte.
    EXPECT_EQ(strlen(fwobj_get(set, "value")), 2 * buf.size());
    RecordPtr back(hvxSSLseesion_from_set(set, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(to_buf(back.get()), buf);
    EXPECT_EQ(SSL_SESSION_get_timeout(back->ssl_session.get()), 77);
    fwobj_destroy(set);

    fwset *empty = fwobj_new("");
    // "zz" is not hex, so it decodes to no buffer and the read fails.
    fwobj_put(empty, "value", "zz");
    EXPECT_EQ(hvxSSLseesion_from_set(empty, nullptr), nullptr);
    EXPECT_EQ(hvxSSLseesion_from_set(nullptr, nullptr), nullptr);
    fwobj_destroy(empty);
    EXPECT_EQ(hvxSSLsession_2set(nullptr, 0), nullptr);
}

// The session buffer holds the master secret: the copy made to write the
// set form and the one read back from it both go wiped, and the set keeps
// its text as a secure atom, wiped when the set lets it go.
TEST(SslSession, SetFormBuffersGoWiped)
{
    // Records the written buffer's size, so the watch can pick out the allocation of that size
    // among the others.
    Handshake hs;
    RecordPtr record = record_of(hs.session.get());
    const size_t written = to_buf(record.get()).size();
    fwset *set = nullptr;
    {
        SecretWatch watch;
        set = hvxSSLsession_2set(record.get(), 0);
        ASSERT_TRUE(set);
        EXPECT_EQ(watch.count(written), 1u);
        EXPECT_EQ(watch.unwiped(written), 0u);
    }
    EXPECT_TRUE(FwAtom(fwobj_get(set, "value")).IsSecure());
    {
        SecretWatch watch;
        // The read side allocates a buffer the size of the decoded value, not of the hex text, so
        // that size is the one to watch.
        const size_t read = static_cast<size_t>(fwobj_getbinarylen(set, "value"));
        RecordPtr back(hvxSSLseesion_from_set(set, nullptr));
        ASSERT_TRUE(back);
        EXPECT_EQ(watch.count(read), 1u);
        EXPECT_EQ(watch.unwiped(read), 0u);
    }
    fwobj_destroy(set);
}

// A certificate handshake, so hs.chain() has a peer certificate to put in the record.
TEST(SslSession, BufferWithChainNeedsTheKeyHolder)
{
    Handshake hs("rsa1024");
    RecordPtr record = record_of(hs.session.get());
    record->peer_chain.reset(hs.chain());
    int d = fwCerts_2buf(record->peer_chain.get(), nullptr, 0);
    Buf buf = to_buf(record.get());
    size_t c = le32(buf, 32);
    // A chain adds four length bytes at 36 + c and then the chain's encoding: 40 + c + d bytes in
    // all.
    ASSERT_EQ(buf.size(), 40 + c + static_cast<size_t>(d));
    EXPECT_EQ(le32(buf, 36 + c), static_cast<uint32_t>(d));
    Buf chain(static_cast<size_t>(d));
    fwCerts_2buf(record->peer_chain.get(), reinterpret_cast<char *>(chain.data()), d);
    // The chain bytes follow the length field unchanged, so they are compared at offset 40 + c.
    EXPECT_TRUE(std::equal(chain.begin(), chain.end(), buf.begin() + 40 + static_cast<long>(c)));
    CapturedLines lines;
    // A buffer that carries a chain cannot be read without a key holder. The refusal is logged
    // with the line checked below.
    EXPECT_EQ(hvxSSLsession_FromBuf(buf.data(), static_cast<int>(buf.size()), nullptr), nullptr);
    EXPECT_TRUE(lines.has("hvxSSLsession_FromBuf: no keyholder for chain"));
}

// Certificates of the test PKI: the own key's leaf and the peer's, both
// under one intermediate and root, and a key holder that holds the own key
// and the root CA.
struct ChainFixture {
    // Members are built in declaration order. ca and leaf_key must exist before own, and own
    // before holder, so reordering these fields breaks the fixture.
    const SslPki &pki = SslPki::get();
    CertPtr root = cert_of(pki.root), inter = cert_of(pki.inter), leaf = cert_of(pki.leaf),
            peer = cert_of(pki.peer), other_root = cert_of(pki.other_root);
    // other_ca anchors at a root that issued none of the leaves. The refusal tests use it for a
    // holder without the peer's root.
    PkiPtr<fwRootCA> ca = root_ca_of(root.get()), other_ca = root_ca_of(other_root.get(), "other");
    PkiPtr<fwPubKey> leaf_key = rsa_key("rsa1024"), peer_key = rsa_key("rsa2048");
    PkiPtr<fwCertifiedKey> own = certified_key("own", {leaf.get(), inter.get()}, ca.get(), leaf_key.get());
    PkiPtr<fwKeyHolder> holder = holder_of({ca.get()}, {own.get()});
    // An anonymous handshake: these tests supply their own peer chains, so the session needs no
    // certificate.
    Handshake hs;

    static PkiPtr<fwKeyHolder> holder_of(std::initializer_list<fwRootCA *> cas,
                                         std::initializer_list<fwCertifiedKey *> keys)
    {
        PkiPtr<fwKeyHolder> holder{fwKeyHolder_New()};
        for (fwRootCA *ca : cas)
            holder->AddCA(ca);
        for (fwCertifiedKey *key : keys)
            holder->AddCertKey(key);
        return holder;
    }

    static fwCerts *chain_of(std::initializer_list<fwCert *> certs)
    {
        auto *chain = new fwCerts(0);
        for (fwCert *cert : certs) {
            // Each certificate gets an extra reference, because the chain takes one over and the
            // fixture's CertPtr keeps its own.
            fwSavePKobj(cert); // for the chain, which takes it over
            chain->Add(cert);
        }
        return chain;
    }

    // The handshake's record with the peer chain given, its digest made
    // with the own key.
    RecordPtr record_with(fwCerts *chain)
    {
        // The marker digest from record_of is replaced below by the own key's digest, which is
        // what lets a holder with that key accept the buffer.
        RecordPtr record = record_of(hs.session.get());
        record->peer_chain.reset(chain);
        EXPECT_EQ(hvxSSLsession_SetMD(record.get(), own.get()), 0);
        return record;
    }
};

Buf chain_bytes(fwCerts *chain)
{
    // Same measure-then-write pattern as to_buf. A failed length gives an empty result.
    int d = fwCerts_2buf(chain, nullptr, 0);
    Buf out(static_cast<size_t>(d > 0 ? d : 0));
    EXPECT_EQ(fwCerts_2buf(chain, reinterpret_cast<char *>(out.data()), d), d);
    return out;
}

RecordPtr from_buf(const Buf &buf, fwKeyHolder *holder)
{
    return RecordPtr(hvxSSLsession_FromBuf(buf.data(), static_cast<int>(buf.size()), holder));
}

// Restores the digest's key byte when a test that changed it ends.
struct MDKeyGuard {
    // The digest key is process-wide state, so a test that leaves it changed would break the
    // digest checks of later tests.
    ~MDKeyGuard() { hvxSSLsession_SetMDKey(hvxSSLsession_GetDefaultMDKey()); }
};

TEST(SslSession, BufferWithChainReadsBackAnchoredAtTheRootCA)
{
    ChainFixture f;
    // A record without a chain. It serves first to check the digest and later as the chainless
    // buffer.
    RecordPtr probe = f.record_with(nullptr);
    unsigned char expected[20];
    unsigned int md_len = 0;
    unsigned char key_byte = hvxSSLsession_GetDefaultMDKey();
    // The expected digest: HMAC-SHA1 keyed by the single default key byte, over the own leaf
    // certificate's encoding. It is 20 bytes long.
    HMAC(EVP_sha1(), &key_byte, 1, f.leaf->GetBuf(), f.leaf->BufLen(), expected, &md_len);
    ASSERT_EQ(md_len, 20u);
    EXPECT_EQ(memcmp(probe->md, expected, 20), 0) << "HMAC-SHA1 of the own certificate";

    // What the peer sent: up to the intermediate, up to the root, or its
    // own certificate alone (anchored through the own key's chain). Each
    // anchors at the root CA and comes back exactly as stored.
    struct Case {
        const char *what;
        std::initializer_list<fwCert *> certs;
    } cases[] = {
        {"peer, intermediate", {f.peer.get(), f.inter.get()}},
        {"peer, intermediate, root", {f.peer.get(), f.inter.get(), f.root.get()}},
        {"peer alone", {f.peer.get()}},
    };
    for (const Case &k : cases) {
        RecordPtr record = f.record_with(ChainFixture::chain_of(k.certs));
        Buf chain = chain_bytes(record->peer_chain.get());
        Buf buf = to_buf(record.get());
        size_t c = le32(buf, 32);
        ASSERT_EQ(buf.size(), 40 + c + chain.size()) << k.what;
        EXPECT_EQ(le32(buf, 36 + c), chain.size()) << k.what;

        // The holder has the own key and the root CA. For each case the chain is anchored there.
        RecordPtr back = from_buf(buf, f.holder.get());
        ASSERT_TRUE(back) << k.what;
        EXPECT_EQ(back->references, 1);
        // Unlike a chainless buffer, a record read back with a chain has is_new 0.
        EXPECT_EQ(back->is_new, 0) << k.what;
        EXPECT_EQ(hvxSSLsession_GetRootCA(back.get()), f.ca.get()) << k.what;
        // The chain comes back exactly as it was stored. In the "peer, intermediate, root" case
        // the root is not dropped.
        EXPECT_EQ(chain_bytes(hvxSSL_GetPeerCertChain(back.get())), chain) << k.what;
        EXPECT_EQ(to_buf(back.get()), buf) << k.what;
    }

    // The own key found whatever order its chain is stored in, and a
    // buffer without chain needs no matching key.
    PkiPtr<fwCertifiedKey> reversed =
        certified_key("reversed", {f.inter.get(), f.leaf.get()}, f.ca.get(), f.leaf_key.get());
    // The holder's own key lists the intermediate first, yet the buffer is still read. This shows
    // the digest is matched against the own key whatever order its chain is stored in.
    PkiPtr<fwKeyHolder> other_order = ChainFixture::holder_of({f.ca.get()}, {reversed.get()});
    RecordPtr record = f.record_with(ChainFixture::chain_of({f.peer.get(), f.inter.get()}));
    EXPECT_TRUE(from_buf(to_buf(record.get()), other_order.get()));
    PkiPtr<fwKeyHolder> empty = ChainFixture::holder_of({}, {});
    // An empty holder is enough for a chainless buffer: no key is looked up and no root is set.
    RecordPtr chainless = from_buf(to_buf(probe.get()), empty.get());
    ASSERT_TRUE(chainless);
    EXPECT_EQ(chainless->is_new, 1);
    EXPECT_EQ(hvxSSLsession_GetRootCA(chainless.get()), nullptr);
}

// The members of a stored chain are the certificates the process has met:
// a record read twice holds the same certificate objects, decoded once.
TEST(SslSession, StoredChainMembersAreDecodedOnce)
{
    ChainFixture f;
    RecordPtr record = f.record_with(ChainFixture::chain_of({f.peer.get(), f.inter.get()}));
    Buf buf = to_buf(record.get());
    // Both reads use the same buffer and holder, so any difference between the records can only
    // come from the decoding.
    RecordPtr first = from_buf(buf, f.holder.get()), second = from_buf(buf, f.holder.get());
    ASSERT_TRUE(first && second);
    fwCerts *once = hvxSSL_GetPeerCertChain(first.get()), *again = hvxSSL_GetPeerCertChain(second.get());
    ASSERT_EQ(once->Count(), 2);
    ASSERT_EQ(again->Count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(once->Get(i), again->Get(i)) << "member " << i;
}

TEST(SslSession, BufferWithChainIsRefusedWithoutTheOwnKeyOrTheRoot)
{
    ChainFixture f;
    RecordPtr record = f.record_with(ChainFixture::chain_of({f.peer.get(), f.inter.get()}));
    const Buf buf = to_buf(record.get());
    PkiPtr<fwCertifiedKey> peer_ck =
        certified_key("peer", {f.peer.get(), f.inter.get()}, f.ca.get(), f.peer_key.get());
    // A certified key whose chain is empty, so there is no certificate to digest.
    PkiPtr<fwCertifiedKey> bare = certified_key("bare", {}, f.ca.get(), f.leaf_key.get());
    // The right leaf and key, but the key is anchored at the other root.
    PkiPtr<fwCertifiedKey> own_elsewhere =
        certified_key("own", {f.leaf.get(), f.inter.get()}, f.other_ca.get(), f.leaf_key.get());
    struct Case {
        const char *what;
        PkiPtr<fwKeyHolder> holder;
        const char *line;
    } cases[] = {
        {"another own certificate", ChainFixture::holder_of({f.ca.get()}, {peer_ck.get()}),
         "hvxSSLsession_FromBuf: keyhold doesn't contain the session cert"},
        {"no keys", ChainFixture::holder_of({f.ca.get()}, {}),
         "hvxSSLsession_FromBuf: keyhold doesn't contain the session cert"},
        {"a key without certificate", ChainFixture::holder_of({f.ca.get()}, {bare.get()}),
         "hvxSSLsession_FromBuf: keyhold doesn't contain the session cert"},
        {"own key but not the peer's root",
         ChainFixture::holder_of({f.other_ca.get()}, {own_elsewhere.get()}),
         "hvxSSLsession_FromBuf failed to find RootCA for chain"},
    };
    for (Case &k : cases) {
        CapturedLines lines;
        EXPECT_FALSE(from_buf(buf, k.holder.get())) << k.what;
        EXPECT_TRUE(lines.has(k.line)) << k.what;
    }

    // A chain that does not decode, behind a matching digest.
    Buf broken(buf.begin(), buf.begin() + 36 + static_cast<long>(le32(buf, 32)));
    Buf tail = {3, 0, 0, 0, 0x02, 0x01, 0x00};
    broken.insert(broken.end(), tail.begin(), tail.end());
    // The total at offset 4 must match the new size, or the buffer would be refused earlier for a
    // length mismatch.
    put_le32(broken, 4, static_cast<uint32_t>(broken.size()));
    CapturedLines lines;
    EXPECT_FALSE(from_buf(broken, f.holder.get()));
    EXPECT_TRUE(lines.has("hvxSSLsession_FromBuf failed to convert buf to fwCerts"));

    // The key without a certificate has nothing to digest. The lines captured above are still
    // recording, so this call's log line is found too.
    EXPECT_EQ(hvxSSLsession_SetMD(record.get(), bare.get()), -1);
    EXPECT_TRUE(lines.has("hvxSSLsession_SetMD: md failed"));
    EXPECT_EQ(hvxSSLsession_SetMD(nullptr, f.own.get()), -1);
    EXPECT_EQ(hvxSSLsession_SetMD(record.get(), nullptr), -1);
    EXPECT_EQ(hvxSSLsession_md_match(record.get(), nullptr), -1);
    EXPECT_EQ(hvxSSLsession_md_match(nullptr, f.holder.get()), -1);
}

TEST(SslSession, ChangedDigestKeyDropsStoredChains)
{
    ChainFixture f;
    MDKeyGuard restore;
    RecordPtr record = f.record_with(ChainFixture::chain_of({f.peer.get(), f.inter.get()}));
    const Buf old_buf = to_buf(record.get());

    // Flipping the low bit gives a key byte that always differs from the default.
    hvxSSLsession_SetMDKey(static_cast<unsigned char>(hvxSSLsession_GetDefaultMDKey() ^ 0x01));
    EXPECT_NE(hvxSSLsession_GetMDKey(), hvxSSLsession_GetDefaultMDKey());
    {
        CapturedLines lines;
        // The old digest was made under the default key, so under the new key it matches no own
        // key.
        EXPECT_FALSE(from_buf(old_buf, f.holder.get()));
        EXPECT_TRUE(lines.has("hvxSSLsession_FromBuf: keyhold doesn't contain the session cert"));
    }
    ASSERT_EQ(hvxSSLsession_SetMD(record.get(), f.own.get()), 0);
    const Buf new_buf = to_buf(record.get());
    EXPECT_TRUE(from_buf(new_buf, f.holder.get())) << "written and read under the same key";

    // Back on the default key, the two buffers swap roles: each one reads only under the key it
    // was written with.
    hvxSSLsession_SetMDKey(hvxSSLsession_GetDefaultMDKey());
    EXPECT_TRUE(from_buf(old_buf, f.holder.get()));
    EXPECT_FALSE(from_buf(new_buf, f.holder.get()));
}

TEST(SslSession, BadBuffersAreRefused)
{
    Handshake hs;
    RecordPtr record = record_of(hs.session.get());
    const Buf good = to_buf(record.get());
    // The good buffer has no chain, so everything after the 36-byte header is session DER.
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
             // Changing the low byte makes the version 0x00010102, which is 65794 in the log line.
             b[0] = 2;
             return b;
         },
         "hvxSSLsession_FromBuf: version 65794 not 1"},
        {"one byte past the total",
         [](const Buf &g, size_t) {
             Buf b = g;
             // The total at offset 4 no longer matches the buffer size.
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
             // 36 plus this length wraps past 2^32 in 32-bit arithmetic. It is still reported as
             // too long rather than taken as a small length.
             put_le32(b, 32, 0xFFFFFFF0u);
             return b;
         },
         "hvxSSLsession_FromBuf: session len > buflen"},
        {"session shorter, leftover too short for a chain length",
         [](const Buf &g, size_t c) {
             Buf b = g;
             // The two bytes left after the session are fewer than the four a chain length needs.
             put_le32(b, 32, static_cast<uint32_t>(c - 2));
             return b;
         },
         "hvxSSLsession_FromBuf mismatching chain len"},
        {"session DER broken",
         [](const Buf &g, size_t) {
             Buf b = g;
             // Inverting the DER's first byte breaks its outer tag. The decoder then does not
             // consume exactly the stated session length, and that mismatch is what gets logged.
             b[36] ^= 0xFF;
             return b;
         },
         "hvxSSLsession_FromBuf: mismatching session len"},
        {"chain length beyond the end",
         [](const Buf &g, size_t c) {
             Buf b = g;
             // Appends a chain length field and two chain bytes. The length is then set past the
             // end: 3 when only 2 remain.
             Buf tail = {0, 0, 0, 0, 0x30, 0};
             b.insert(b.end(), tail.begin(), tail.end());
             put_le32(b, 4, static_cast<uint32_t>(b.size()));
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
             // A length near 2^32 that would wrap if added to the offset, refused like the plain
             // overrun.
             put_le32(b, 36 + c, 0xFFFFFFFEu);
             return b;
         },
         "hvxSSLsession_FromBuf mismatching chain len"},
        {"chain without key holder",
         [](const Buf &g, size_t c) {
             Buf b = g;
             // This time the chain length, 2, matches the two bytes that follow exactly. The
             // holder check comes before the chain is decoded, so the missing holder is what gets
             // reported.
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
    EXPECT_EQ(hvxSSLsession_FromBuf(nullptr, 100, nullptr), nullptr);
    // A negative length is refused before the buffer is read.
    EXPECT_EQ(hvxSSLsession_FromBuf(good.data(), -1, nullptr), nullptr);
}

TEST(SslSession, TakingTheSessionOfAHandshake)
{
    // Each handshake makes its own certificate, so one and again share a key but not a
    // certificate.
    Handshake one("rsa1024"), again("rsa1024"), other("rsa2048");
    RecordPtr record(hvxSSLsession_Save(hvxSSLsession_New()));
    ASSERT_EQ(hvxSSLsession_Verify(record.get(), one.session.get()), 0);
    EXPECT_EQ(record->ssl_session.get(), one.session.get());
    EXPECT_EQ(record->is_new, 0);
    // The session has a peer certificate and the record has no chain yet, so the two are not
    // equal.
    EXPECT_EQ(hvxSSL_eq_session(record.get(), one.session.get()), 0) << "the record has no chain yet";
    record->peer_chain.reset(one.chain());

    // Each handshake made its own certificate: the same key under another
    // certificate is another peer.
    EXPECT_EQ(hvxSSL_eq_session(record.get(), one.session.get()), 1);
    // Verify refuses a session from a different peer and keeps the session it already has, as the
    // next checks show.
    EXPECT_EQ(hvxSSLsession_Verify(record.get(), again.session.get()), -1);
    EXPECT_EQ(hvxSSLsession_Verify(record.get(), other.session.get()), -1);
    EXPECT_EQ(record->ssl_session.get(), one.session.get());

    SessionPtr copy(SSL_SESSION_dup(one.session.get()));
    ASSERT_EQ(hvxSSLsession_Verify(record.get(), copy.get()), 0);
    // A duplicate has the same peer, so Verify accepts it and switches the record to the new
    // session object.
    EXPECT_EQ(record->ssl_session.get(), copy.get()) << "an equal peer's new session object is taken";
    EXPECT_EQ(hvxSSL_comp_session(record.get(), record.get()), 1);

    Handshake anonymous;
    RecordPtr plain = record_of(anonymous.session.get());
    // Neither side has a certificate, so they count as equal.
    EXPECT_EQ(hvxSSL_eq_session(plain.get(), anonymous.session.get()), 1) << "neither has a certificate";
    EXPECT_EQ(hvxSSL_comp_session(plain.get(), record.get()), 0);
    EXPECT_EQ(hvxSSL_comp_session(plain.get(), nullptr), -1);
    EXPECT_EQ(hvxSSLsession_Verify(plain.get(), nullptr), -1);
}

TEST(SslSession, ReferencesAndTheServerCache)
{
    RecordPtr record(hvxSSLsession_New());
    // A new record starts with no references. Save is what raises the count.
    EXPECT_EQ(record->references, 0);
    {
        CapturedLines lines;
        // Freeing at zero logs the count going to -1.
        hvxSSLsession_Free(record.get());
        EXPECT_TRUE(lines.has("hvxSSLsession_Free references = -1"));
    }
    // Puts the count back to one holder after the log check drove it below zero.
    record->references = 1;

    Handshake hs;
    RecordPtr taken = record_of(hs.session.get());
    ParamsPtr params(hvxSSLparams_New(0));
    // A record without a TLS session has nothing to load and gives 0. A record that took a session
    // loads and gives 1.
    EXPECT_EQ(hvxSSL_loadsession(params.get(), record.get()), 0) << "no TLS session";
    EXPECT_EQ(hvxSSL_loadsession(params.get(), taken.get()), 1);
    EXPECT_EQ(hvxSSL_loadsession(nullptr, taken.get()), -1);
    // A buffer length of 0 gives no record.
    EXPECT_EQ(hvxSSLsession_NewB(3, reinterpret_cast<const unsigned char *>("abc"), 0, nullptr), nullptr);
}

} // namespace
