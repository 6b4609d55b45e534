// The session buffer: writing a record, checking a buffer's layout, and
// reading a record back; and the attribute-set form that holds a buffer.
#include <openssl/ssl.h>

#include <climits>
#include <cstring>

#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/keys/internal/ssl_cert_memo.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/ssl/session/internal/ssl_sessbuf.h"
#include "base/set/fwobj.h"
#include "base/util/byte_reader.h"
#include "base/util/secret_bytes.h"
#include "cert/x509/fwCerts.h"
#include "trust/anchor/fix_chain.h"

namespace {

constexpr uint32_t version_word = 0x00010101;

unsigned char *put_u32(unsigned char *out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
    return out + 4;
}

} // namespace

hvxssl__sessbuf_error hvxssl__sessbuf_parse(const unsigned char *buf, size_t len, hvxssl__sessbuf *out)
{
    if (!buf || len <= HVXSSL_SESSION_HEADER)
        return HVXSSL_SESSBUF_SHORT;
    // Numbers are stored least significant byte first.
    hvByteReader r = hvreader_over(buf, len);
    uint32_t total = 0, session_len = 0;
    if (hvreader_take_le32(&r, &out->version) < 0 || hvreader_take_le32(&r, &total) < 0 ||
        hvreader_take_le32(&r, &out->cipher_id) < 0 ||
        hvreader_take_bytes(&r, HVXSSL_SESSION_MD_LEN, &out->md) < 0 ||
        hvreader_take_le32(&r, &session_len) < 0)
        return HVXSSL_SESSBUF_SHORT;
    if (out->version != version_word)
        return HVXSSL_SESSBUF_VERSION;
    if (total != len)
        return HVXSSL_SESSBUF_TOTAL;
    if (hvreader_take_bytes(&r, session_len, &out->session) < 0)
        return HVXSSL_SESSBUF_SESSION_LEN;
    out->session_len = session_len;
    out->chain = nullptr;
    out->chain_len = 0;
    if (hvreader_done(&r))
        return HVXSSL_SESSBUF_OK;
    uint32_t chain_len = 0;
    if (hvreader_take_le32(&r, &chain_len) < 0 || chain_len != r.left ||
        hvreader_take_bytes(&r, chain_len, &out->chain) < 0)
        return HVXSSL_SESSBUF_CHAIN_LEN;
    out->chain_len = chain_len;
    return HVXSSL_SESSBUF_OK;
}

int hvxSSLsession_ToBuf(const hvxSSLsession *record, unsigned char *out)
{
    if (!record || !record->ssl_session) {
        SSL_DEBUG("hvxSSLsession_ToBuf: no hvxSSLsession or SSL_SESSION");
        return -1;
    }
    int c = i2d_SSL_SESSION(record->ssl_session.get(), nullptr);
    if (c <= 0) {
        SSL_DEBUG("hvxSSLsession_ToBuf failed to convert SSL_SESSION to buf");
        return -1;
    }
    int d = 0;
    if (record->peer_chain) {
        d = fwCerts_2buf(record->peer_chain.get(), nullptr, 0);
        if (d < 1) {
            SSL_DEBUG("hvxSSLsession_ToBuf failed to convert fwCerts to buf");
            return -1;
        }
    }
    long long total = HVXSSL_SESSION_HEADER + static_cast<long long>(c);
    if (record->peer_chain)
        total += 4 + static_cast<long long>(d);
    if (total > INT_MAX) {
        SSL_DEBUG("hvxSSLsession_ToBuf: session too long");
        return -1;
    }
    if (!out)
        return static_cast<int>(total);
    unsigned char *p = put_u32(out, version_word);
    p = put_u32(p, static_cast<uint32_t>(total));
    p = put_u32(p, record->cipher_id);
    memcpy(p, record->md, HVXSSL_SESSION_MD_LEN);
    p = put_u32(p + HVXSSL_SESSION_MD_LEN, static_cast<uint32_t>(c));
    unsigned char *session_der = p;
    if (i2d_SSL_SESSION(record->ssl_session.get(), &session_der) != c) {
        SSL_DEBUG("hvxSSLsession_ToBuf failed to convert SSL_SESSION to buf");
        return -1;
    }
    p += c;
    if (record->peer_chain) {
        p = put_u32(p, static_cast<uint32_t>(d));
        if (fwCerts_2buf(record->peer_chain.get(), reinterpret_cast<char *>(p), d) != d) {
            SSL_DEBUG("hvxSSLsession_ToBuf failed to convert fwCerts to buf");
            return -1;
        }
    }
    return static_cast<int>(total);
}

// Null and the failure line; the owner of what was built frees it.
static hvxSSLsession *refuse(const char *line)
{
    SSL_DEBUG("%s", line);
    return nullptr;
}

// A stored chain's member as the process's memory of peer certificates has
// it: the root CA's certificate, decoded there at start-up, and a peer met
// before are not decoded again. Null when the member is no OK certificate.
static fwCert *remembered_cert(const char *der, int len)
{
    fwPKobjPtr<fwCert> cert =
        hvxssl__cert_of_der(reinterpret_cast<const unsigned char *>(der), static_cast<size_t>(len));
    if (!cert->OK())
        return nullptr;
    // The chain being built takes the reference over.
    return cert.release();
}

hvxSSLsession *hvxSSLsession_FromBuf(const unsigned char *buffer, int length, fwKeyHolder *key_holder)
{
    hvxssl__sessbuf parsed;
    switch (hvxssl__sessbuf_parse(buffer, length < 0 ? 0 : static_cast<size_t>(length), &parsed)) {
    case HVXSSL_SESSBUF_OK:
        break;
    case HVXSSL_SESSBUF_SHORT:
        return refuse("hvxSSLsession_FromBuf: buflen <= 36");
    case HVXSSL_SESSBUF_VERSION:
        SSL_DEBUG("hvxSSLsession_FromBuf: version %d not 1", static_cast<int>(parsed.version));
        return nullptr;
    case HVXSSL_SESSBUF_TOTAL:
        return refuse("hvxSSLsession_FromBuf: length mismatching");
    case HVXSSL_SESSBUF_SESSION_LEN:
        return refuse("hvxSSLsession_FromBuf: session len > buflen");
    case HVXSSL_SESSBUF_CHAIN_LEN:
        return refuse("hvxSSLsession_FromBuf mismatching chain len");
    }
    hvxSSL_Owned<hvxSSLsession> record(hvxSSLsession_Save(hvxSSLsession_New()));
    if (!record)
        return refuse("hvxSSLsession_FromBuf: out of memory");
    record->cipher_id = parsed.cipher_id;
    memcpy(record->md, parsed.md, HVXSSL_SESSION_MD_LEN);
    const unsigned char *p = parsed.session;
    record->ssl_session.reset(d2i_SSL_SESSION(nullptr, &p, static_cast<long>(parsed.session_len)));
    if (!record->ssl_session || p != parsed.session + parsed.session_len)
        return refuse("hvxSSLsession_FromBuf: mismatching session len");
    if (!parsed.chain)
        return record.release();
    if (!key_holder)
        return refuse("hvxSSLsession_FromBuf: no keyholder for chain");
    // A stored chain counts only while the key holder still holds the own
    // certificate the session was made with.
    if (hvxSSLsession_md_match(record.get(), key_holder) != 0)
        return refuse("hvxSSLsession_FromBuf: keyhold doesn't contain the session cert");
    // The chain's first member is the session's peer certificate, which
    // the TLS library has just decoded: remembered from there, the chain
    // finds it without decoding it again.
    hvxssl__cert_of_x509(SSL_SESSION_get0_peer(record->ssl_session.get()));
    record->peer_chain.reset(fwCerts_buf2Certs_by(reinterpret_cast<const char *>(parsed.chain),
                                                  static_cast<int>(parsed.chain_len), remembered_cert));
    if (!record->peer_chain)
        return refuse("hvxSSLsession_FromBuf failed to convert buf to fwCerts");
    if (!hvxSSLsession_anchor_chain(record.get(), key_holder))
        return refuse("hvxSSLsession_FromBuf failed to find RootCA for chain");
    record->is_new = 0;
    // The entry point's raw result hands the reference to the caller.
    return record.release();
}

bool hvxSSLsession_anchor_chain(hvxSSLsession *record, fwKeyHolder *key_holder)
{
    if (!record || !record->peer_chain || !key_holder)
        return false;
    // Anchoring edits the chain it is given (it swaps or appends the root's
    // certificate); the record keeps the chain as it was stored.
    fwCerts anchored(*record->peer_chain);
    fwRootCA *root_ca = fwCert_FixChainC(&anchored, key_holder);
    if (!root_ca)
        return false;
    record->root_ca = fwSharePKobj(root_ca);
    return true;
}

fwset *hvxSSLsession_2set(hvxSSLsession *record, long timeout)
{
    if (!record || !record->ssl_session) {
        SSL_DEBUG("hvxSSLsession_2set: no hvxSSLsession or SSL_SESSION");
        return nullptr;
    }
    if (timeout != 0)
        SSL_SESSION_set_timeout(record->ssl_session.get(), timeout);
    int len = hvxSSLsession_ToBuf(record, nullptr);
    if (len < 0)
        return nullptr;
    // The buffer holds the session's master secret, and so does the text
    // the set keeps of it: a secure text, wiped when the set lets it go.
    hvSecret bytes(static_cast<size_t>(len));
    fwset *set = nullptr;
    if (hvxSSLsession_ToBuf(record, bytes.data()) == len && (set = fwobj_new("")) != nullptr)
        fwobj__putbinary_secure(set, "value", bytes.data(), len);
    else
        SSL_DEBUG("hvxSSLsession_2set: cannot make the set");
    return set;
}

hvxSSLsession *hvxSSLseesion_from_set(fwset *set, fwKeyHolder *key_holder)
{
    // The length the set reports is an upper bound (one more than the
    // whole pairs of digits); the bytes read say how many there are.
    int room = set ? fwobj_getbinarylen(set, "value") : -1;
    if (room <= 0) {
        SSL_DEBUG("hvxSSLseesion_from_set: no value");
        return nullptr;
    }
    hvSecret bytes(static_cast<size_t>(room));
    int len = fwobj_getbinary(set, "value", bytes.data(), room);
    return hvxSSLsession_FromBuf(bytes.data(), len, key_holder);
}
