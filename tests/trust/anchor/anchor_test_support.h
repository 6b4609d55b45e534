// The certificates of the holder tests by short name, made anew for each
// use (so that a chain's certificates are the peer's copies, never the
// holder's objects), and a key holder that trusts some of them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "trust/holder/fwSWKeyHolder.h"
#include "trust/holder/holder_test_support.h"

inline const Bytes &der_of(const std::string &name)
{
    const HolderPki &pki = HolderPki::get();
    static const std::map<std::string, const Bytes *> by_name = {
        {"root", &pki.root},      {"rekeyed", &pki.root_rekeyed},
        {"inter", &pki.inter},    {"leaf", &pki.leaf},
        {"other", &pki.other},    {"sub", &pki.sub},
        {"deep", &pki.deep_leaf}, {"mine", &pki.mine},
        {"upn", &pki.upn_leaf},   {"aia", &pki.aia_leaf},
    };
    return *by_name.at(name);
}

// The short name of a certificate by its DER; "?" for none.
inline std::string name_of(const fwCert *cert)
{
    for (const char *name :
         {"root", "rekeyed", "inter", "leaf", "other", "sub", "deep", "mine", "upn", "aia"}) {
        const Bytes &der = der_of(name);
        if (cert && cert->BufLen() == der.size() && std::equal(der.begin(), der.end(), cert->GetBuf()))
            return name;
    }
    return "?";
}

// The occupied slots of a chain by short name, holes as "-".
inline std::string names_of(const fwCerts &chain)
{
    std::string out;
    for (int i = 0; i <= chain.Top(); ++i)
        out += (out.empty() ? "" : " ") + (chain.Get(i) ? name_of(chain.Get(i)) : std::string("-"));
    return out;
}

// A new chain of new certificates of the names, in order.
inline fwCerts chain_named(const std::vector<std::string> &names)
{
    fwCerts chain(0);
    for (const std::string &name : names)
        chain.Add(shared_cert(der_of(name)).release());
    return chain;
}

// A holder that trusts the named certificates as root CAs (each CA named
// after its certificate) and holds the local key "mine" with the chain
// [mine, inter] anchored at the root.
struct TrustingHolder {
    Shared<fwKeyHolder> holder;
    std::vector<Shared<fwCert>> certs;
    std::vector<Shared<fwRootCA>> cas;
    Shared<fwPubKey> key = private_key();

    explicit TrustingHolder(const std::vector<std::string> &trusted, int mode = FW_KH_MODE_LIST)
        : holder(fwKeyHolder_with_cache(4, 0, mode))
    {
        for (const std::string &name : trusted) {
            certs.push_back(shared_cert(der_of(name)));
            cas.push_back(root_ca(name.c_str(), certs.back().get()));
            holder->AddCA(cas.back().get());
        }
        auto mine = shared_cert(der_of("mine")), inter = shared_cert(der_of("inter"));
        fwRootCA *anchor = holder->CAByName("root");
        auto ck = cert_key("mine", chain_of({mine.get(), inter.get()}), anchor, key.get());
        holder->AddCertKey(ck.get());
    }
};
