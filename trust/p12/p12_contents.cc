// The contents of a PKCS#12 file: their ownership, and the chains that tie
// each key to the certificates read with it.
#include <algorithm>
#include <cstring>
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
    for (p12__cert &entry : certs)
        fwCert_Free(entry.cert);
    for (p12__key &entry : keys) {
        fwFreePubKey(entry.key);
        for (fwCert *cert : entry.chain)
            fwCert_Free(cert);
    }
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

static bool same_der(const fwCert *a, const fwCert *b)
{
    return a->BufLen() == b->BufLen() && memcmp(a->GetBuf(), b->GetBuf(), a->BufLen()) == 0;
}

// The first certificate whose subject is dn; -1 for none.
static int cert_by_subject(const p12__contents &contents, const fwDN &dn)
{
    for (size_t i = 0; i < contents.certs.size(); ++i) {
        const fwDN *subject = contents.certs[i].cert->Subject();
        if (subject && *subject == dn)
            return static_cast<int>(i);
    }
    return -1;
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

void p12__link(p12__contents &contents)
{
    for (p12__key &key : contents.keys) {
        std::vector<bool> met(contents.certs.size());
        for (int at = own_cert(contents, key); at >= 0 && !met[at];) {
            met[at] = true;
            fwCert *cert = contents.certs[at].cert;
            fwCert_Save(cert);
            key.chain.push_back(cert);
            key.anchor = at;
            const fwDN *issuer = cert->Issuer();
            const fwDN *subject = cert->Subject();
            if (!issuer || !subject || *issuer == *subject)
                break;
            at = cert_by_subject(contents, *issuer);
        }
    }
    // A certificate below the top of a chain is an end entity or an
    // intermediate and must not stay a trusted root. It is recognised by its
    // DER: a friendly name says nothing about which certificate it is.
    for (const p12__key &key : contents.keys)
        for (size_t i = 0; i + 1 < key.chain.size(); ++i)
            for (p12__cert &entry : contents.certs)
                if (same_der(entry.cert, key.chain[i]))
                    entry.root = false;
}
