// The contents of a PKCS#12 file: their ownership, and the chains that tie
// each key to the certificates read with it.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "trust/p12/internal/p12_asn.h"
#include "trust/p12/internal/p12_contents.h"

const char p12__empty_buf_text[] = "Error when reading the PKCS#12 file. Got empty buf. ";

p12__contents::p12__contents(p12__contents &&other) noexcept
    : certs(std::move(other.certs)), keys(std::move(other.keys))
{
    other.certs.clear();
    other.keys.clear();
}

p12__contents &p12__contents::operator=(p12__contents &&other) noexcept
{
    if (this != &other) {
        clear();
        certs = std::move(other.certs);
        keys = std::move(other.keys);
        other.certs.clear();
        other.keys.clear();
    }
    return *this;
}

void p12__contents::clear()
{
    certs.clear();
    keys.clear();
}

void p12__copy_text(const fwString &text, char *buf, int size)
{
    if (!buf || size < 1)
        return;
    size_t n =
        text.getstr() ? std::min(static_cast<size_t>(text.length()), static_cast<size_t>(size - 1)) : 0;
    if (n > 0)
        memcpy(buf, text.getstr(), n);
    buf[n] = '\0';
}

std::string p12__der_text(const fwCert *cert)
{
    return std::string(reinterpret_cast<const char *>(cert->GetBuf()), cert->BufLen());
}

// The key's own certificate: the first with the key's id, else the first
// with its name; -1 for none.
static int own_cert(const p12__contents &contents, const p12__key &key)
{
    if (!key.id.IsEmpty())
        for (size_t i = 0; i < contents.certs.size(); ++i)
            if (contents.certs[i].id == key.id)
                return static_cast<int>(i);
    if (key.name)
        for (size_t i = 0; i < contents.certs.size(); ++i)
            if (contents.certs[i].name == key.name)
                return static_cast<int>(i);
    return -1;
}

namespace {

// The issuer of each certificate among the others, found once however many
// chains pass through it.
class Issuers {
public:
    explicit Issuers(const p12__contents &contents)
        : contents_(contents), found_(contents.certs.size(), kUnknown)
    {}

    // The first certificate whose subject is at's issuer; -1 for none or a
    // self-issued certificate.
    int of(int at)
    {
        if (found_[at] == kUnknown)
            found_[at] = find(at);
        return found_[at];
    }

private:
    static constexpr int kUnknown = -2;

    int find(int at) const
    {
        const fwCert *cert = contents_.certs[at].cert.get();
        const fwDN *issuer = cert->Issuer();
        const fwDN *subject = cert->Subject();
        if (!issuer || !subject || *issuer == *subject)
            return -1;
        for (size_t i = 0; i < contents_.certs.size(); ++i) {
            const fwDN *candidate = contents_.certs[i].cert->Subject();
            if (candidate && *candidate == *issuer)
                return static_cast<int>(i);
        }
        return -1;
    }

    const p12__contents &contents_;
    std::vector<int> found_;
};

} // namespace

void p12__link(p12__contents &contents)
{
    Issuers issuers(contents);
    for (p12__key &key : contents.keys) {
        std::vector<bool> met(contents.certs.size());
        for (int at = own_cert(contents, key); at >= 0 && !met[at]; at = issuers.of(at)) {
            met[at] = true;
            key.chain.push_back(fwSharePKobj(contents.certs[at].cert.get()));
            key.anchor = at;
        }
    }
    // A certificate below the top of a chain is an end entity or an
    // intermediate and must not stay a trusted root. It is recognised by its
    // DER: a friendly name says nothing about which certificate it is.
    std::set<std::string> below_top;
    for (const p12__key &key : contents.keys)
        for (size_t i = 0; i + 1 < key.chain.size(); ++i)
            below_top.insert(p12__der_text(key.chain[i].get()));
    for (p12__cert &entry : contents.certs)
        if (below_top.count(p12__der_text(entry.cert.get())))
            entry.root = false;
}
