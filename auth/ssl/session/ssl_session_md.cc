// The own-certificate digest of session records: its key byte, computing
// it for a certified key, and finding a key holder's key that has it.
#include <openssl/crypto.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "crypto/md/hv_md.h"
#include "trust/anchor/chain_order.h"
#include "trust/holder/fwKeyHolder.h"

namespace {

// The built-in key byte. Stored session buffers carry digests made with
// it, so changing it drops every stored session that has a peer chain.
constexpr unsigned char kBuiltInMDKey = 0x5C;

std::atomic<unsigned char> current_md_key{kBuiltInMDKey};

// The digest of the key's own certificate: the first of its chain in
// issuing order, which is the certificate the handshake presents whatever
// order the key holder stored the chain in. 0 or -1.
int own_cert_md(fwCertifiedKey *key, unsigned char *out)
{
    fwCerts sorted(0);
    if (key->Chain().Count() == 0 || fwCerts_Sort(&key->Chain(), &sorted) != 0 || !sorted.Get(0))
        return -1;
    const fwCert *own = sorted.Get(0);
    unsigned char key_byte = current_md_key.load(std::memory_order_relaxed);
    int len = hv_md_hmac(own->GetBuf(), own->BufLen(), &key_byte, 1, out, HVXSSL_SESSION_MD_LEN, FW_MD_SHA1);
    return len == HVXSSL_SESSION_MD_LEN ? 0 : -1;
}

} // namespace

unsigned char hvxSSLsession_GetDefaultMDKey()
{
    return kBuiltInMDKey;
}

unsigned char hvxSSLsession_GetMDKey()
{
    return current_md_key.load(std::memory_order_relaxed);
}

void hvxSSLsession_SetMDKey(unsigned char key)
{
    current_md_key.store(key, std::memory_order_relaxed);
    SSL_DEBUG("hvxSSLsession_SetMDKey: key byte changed");
}

int hvxSSLsession_SetMD(hvxSSLsession *record, fwCertifiedKey *key)
{
    if (!record || !key) {
        SSL_DEBUG("hvxSSLsession_SetMD: no record or key");
        return -1;
    }
    if (own_cert_md(key, record->md) != 0) {
        SSL_DEBUG("hvxSSLsession_SetMD: md failed");
        return -1;
    }
    return 0;
}

int hvxSSLsession_md_match(const hvxSSLsession *record, fwKeyHolder *key_holder)
{
    if (!record || !key_holder)
        return -1;
    std::unique_ptr<fwCertKey_iterator> keys(key_holder->CertKeys());
    for (fwCertifiedKey *key; keys && (key = keys->Curr()) != nullptr; keys->Next()) {
        unsigned char md[HVXSSL_SESSION_MD_LEN];
        if (own_cert_md(key, md) == 0 && CRYPTO_memcmp(md, record->md, sizeof md) == 0)
            return 0;
    }
    return -1;
}
