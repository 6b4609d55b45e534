// The process's memory of the peer certificates it decoded, by their DER.
#include "auth/ssl/keys/internal/ssl_cert_memo.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "cert/x509/fwCert.h"
#include "crypto/util/ossl_owner.h"

namespace {

// Enough for the chains of the peers a gateway talks to; past this many
// the memory starts over rather than grow.
constexpr size_t kMaxCerts = 64;

struct CertMemo {
    std::mutex mutex;
    std::map<std::string, fwPKobjPtr<fwCert>, std::less<>> certs;
};

// Made once and never destroyed: certificates are released by the memory
// alone, never at exit after the layers they need are gone.
CertMemo &memo()
{
    static CertMemo *made = new CertMemo;
    return *made;
}

// The remembered certificate of the DER, or the one make returns,
// remembered when it is sound.
template <class Make> fwPKobjPtr<fwCert> cert_of(std::string_view bytes, Make make)
{
    CertMemo &m = memo();
    {
        std::lock_guard<std::mutex> guard(m.mutex);
        auto it = m.certs.find(bytes);
        if (it != m.certs.end())
            return fwSharePKobj(it->second.get());
    }
    // Made outside the lock: a second thread with the same bytes makes its
    // own, and the first one kept stays.
    fwPKobjPtr<fwCert> cert(make());
    if (!cert->OK())
        return cert;
    std::lock_guard<std::mutex> guard(m.mutex);
    if (m.certs.size() >= kMaxCerts)
        m.certs.clear();
    if (m.certs.find(bytes) == m.certs.end())
        m.certs.emplace(std::string(bytes), fwSharePKobj(cert.get()));
    return cert;
}

} // namespace

fwPKobjPtr<fwCert> hvxssl__cert_of_der(const unsigned char *der, size_t len)
{
    return cert_of(std::string_view(reinterpret_cast<const char *>(der), len),
                   [&] { return new fwCert(der, static_cast<unsigned>(len)); });
}

fwPKobjPtr<fwCert> hvxssl__cert_of_x509(X509 *x)
{
    unsigned char *encoded = nullptr;
    int len = x ? i2d_X509(x, &encoded) : -1;
    OsslBytes<unsigned char> der(encoded);
    if (len <= 0)
        return nullptr;
    return cert_of(std::string_view(reinterpret_cast<const char *>(der.get()), static_cast<size_t>(len)),
                   [&] { return new fwCert(x); });
}
