// Key files and key holders: a PKCS#12 buffer read into a holder, a holder
// written out as one, and a new holder made from a key file.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crypto/pk/fwPKobj.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/p12/fwPKCS12.h"
#include "trust/p12/internal/p12_asn.h"
#include "trust/p12/internal/p12_contents.h"

namespace {

const char kNoHolder[] = "No key holder given";

// What a certificate or key bag gives a root CA or certified key: a name
// (null for none) and an id (null and 0 for none).
const char *name_of(const std::optional<std::string> &name)
{
    return name ? name->c_str() : nullptr;
}
const unsigned char *id_of(const hvBinBuf &id)
{
    return id.IsEmpty() ? nullptr : id.Data();
}
int id_len_of(const hvBinBuf &id)
{
    return static_cast<int>(id.Len());
}

// The DER of every certificate below the top of a chain of the holder's
// certified keys: end entities and intermediates, never trusted roots.
std::set<std::string> below_chain_tops(fwKeyHolder *holder)
{
    std::set<std::string> below;
    std::unique_ptr<fwCertKey_iterator> keys(holder->CertKeys());
    for (; keys && keys->Curr(); keys->Next()) {
        const fwCerts &chain = keys->Curr()->Chain();
        for (int i = 0; i < chain.Top(); ++i)
            if (const fwCert *cert = chain.Get(i))
                below.insert(p12__der_text(cert));
    }
    return below;
}

} // namespace

int p12__read_into_holder(const unsigned char *data, size_t len, const char *password, fwKeyHolder *holder,
                          fwString &text)
{
    if (!holder) {
        text = kNoHolder;
        return -1;
    }
    p12__contents contents;
    if (p12__read(data, len, password, contents, text) != 0)
        return -1;

    // Root CAs made for the certificates of the read; the holder takes
    // references of its own on those it keeps.
    std::vector<fwPKobjPtr<fwRootCA>> cas;
    for (const p12__cert &entry : contents.certs)
        cas.emplace_back(new fwRootCA(name_of(entry.name), entry.cert.get(), 0xffff, 4, 255, id_of(entry.id),
                                      id_len_of(entry.id), nullptr, -2));
    for (const p12__key &entry : contents.keys) {
        fwCerts chain(0);
        for (const fwPKobjPtr<fwCert> &cert : entry.chain)
            signed__add_shared(chain, cert.get());
        fwRootCA *anchor = entry.anchor >= 0 ? cas[entry.anchor].get() : nullptr;
        fwPKobjPtr<fwCertifiedKey> key(new fwCertifiedKey(
            name_of(entry.name), &chain, anchor, entry.key.get(), 255, id_of(entry.id), id_len_of(entry.id)));
        holder->AddCertKey(key.get());
    }
    // The file's own chains already took their lower certificates out of the
    // roots; the chains of keys the holder held before take theirs too.
    std::set<std::string> below = below_chain_tops(holder);
    for (size_t i = 0; i < contents.certs.size(); ++i)
        if (contents.certs[i].root && !below.count(p12__der_text(contents.certs[i].cert.get())) &&
            holder->AddCA(cas[i].get()) != 0)
            P12_DEBUG("%s: root CA \"%s\" not kept by the holder", "fwPKCS12_2KeyHolder", cas[i]->Name());
    text = "";
    return 0;
}

int fwPKCS12_2KeyHolder(const hvBinBuf &buf, const char *password, fwKeyHolder *holder, fwString &text)
{
    return p12__read_into_holder(buf.Data(), buf.Len(), password, holder, text);
}

int fwPKCS12_2KeyHolder_C(const unsigned char *data, int length, const char *password, fwKeyHolder *holder,
                          char *textbuf, int size)
{
    fwString text;
    int rc = -1;
    if (!data || length <= 0)
        text = p12__empty_buf_text;
    else
        rc = p12__read_into_holder(data, static_cast<size_t>(length), password, holder, text);
    p12__copy_text(text, textbuf, size);
    return rc;
}

fwKeyHolder *fwpkcs12_fromfile(FILE *file, const char *password)
{
    if (!file)
        return nullptr;
    hvBinBuf buf;
    if (DecodeBufFromFile(file, buf) != 0) {
        P12_DEBUG("fwpkcs12_fromfile: Error reading file");
        return nullptr;
    }
    fwPKobjPtr<fwKeyHolder> holder(fwKeyHolder_New());
    fwString text;
    if (fwPKCS12_2KeyHolder(buf, password, holder.get(), text) != 0) {
        P12_DEBUG("fwpkcs12_fromfile: %s", text.getstr());
        return nullptr;
    }
    return holder.release();
}

int fwKeyHolder_2PKCS12_snacc(hvBinBuf &out, const char *password, PKCS12_ENC_ALG alg, int iterations,
                              fwKeyHolder *holder, fwString &text)
{
    if (!holder) {
        text = kNoHolder;
        return -1;
    }
    // A stored name only: the writer names an entry without one after its
    // certificate's subject, as the holder's Name would.
    auto stored_name = [](const fwPKNamedObj *obj) -> std::optional<std::string> {
        const char *name = obj->StoredName();
        return name && *name ? std::optional<std::string>(name) : std::nullopt;
    };
    p12__contents contents;
    std::unique_ptr<fwCertKey_iterator> keys(holder->CertKeys());
    for (; keys && keys->Curr(); keys->Next()) {
        const fwCertifiedKey *ck = keys->Curr();
        p12__key entry;
        entry.key = fwSharePKobj(ck->Key());
        entry.name = stored_name(ck);
        if (ck->Id())
            entry.id.Set(ck->Id(), static_cast<uint32_t>(ck->IdLen()));
        // Empty slots stay: the writer skips them and says so.
        const fwCerts &chain = ck->Chain();
        for (int i = 0; i <= chain.Top(); ++i) {
            entry.chain.push_back(fwSharePKobj(chain.Get(i)));
        }
        contents.keys.push_back(std::move(entry));
    }
    std::unique_ptr<fwRootCA_iterator> cas(holder->RootCAs());
    for (; cas && cas->Curr(); cas->Next()) {
        const fwRootCA *ca = cas->Curr();
        if (!ca->Cert()) {
            P12_DEBUG("%s: root CA \"%s\" has no certificate. skipping", "fwKeyHolder_2PKCS12_snacc",
                      ca->Name() ? ca->Name() : "");
            continue;
        }
        p12__cert entry;
        entry.cert = fwSharePKobj(ca->Cert());
        entry.name = stored_name(ca);
        if (ca->Id())
            entry.id.Set(ca->Id(), static_cast<uint32_t>(ca->IdLen()));
        contents.certs.push_back(std::move(entry));
    }
    return p12__write(contents, password, alg, iterations, out, text);
}

int fwKeyHolder_2PKCS12(hvBinBuf &out, const char *password, PKCS12_ENC_ALG alg, int iterations,
                        fwKeyHolder *holder, fwString &text)
{
    return fwKeyHolder_2PKCS12_snacc(out, password, alg, iterations, holder, text);
}
