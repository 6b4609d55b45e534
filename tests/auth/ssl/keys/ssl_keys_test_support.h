// A small PKI for the key and certificate tests of the SSL layer, made once
// per test process with the openssl tool from the build's test keys: a
// root CA, an intermediate CA under it and two leaves under the
// intermediate, plus the leaves' keys as key objects, and a key holder
// over them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ssl_test_support.h"
#include "cert/tool_certs.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/x509_test_support.h"
#include "crypto/pk/fwPKobj.h"
#include "crypto/rsa/hvSRSA.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"

template <class T> using PkiPtr = fwPKobjPtr<T>;

struct SslPki {
    ToolCerts tool;
    Bytes root, inter, leaf, peer, other_root;

    SslPki()
    {
        const std::vector<std::string> ca = {"basicConstraints = critical,CA:TRUE",
                                             "keyUsage = keyCertSign,cRLSign"};
        root = tool.self_signed(test_key("rsa2048"), "/CN=Keys Root/O=Example",
                                {"basicConstraints=critical,CA:TRUE", "keyUsage=keyCertSign,cRLSign"});
        inter = tool.issued(test_key("ec"), "/CN=Keys Intermediate/O=Example", tool.pem_file("root", root),
                            test_key("rsa2048"), ca, "0x20");
        std::string inter_pem = tool.pem_file("inter", inter);
        leaf = tool.issued(test_key("rsa1024"), "/CN=leaf.example.test/O=Example", inter_pem, test_key("ec"),
                           {"keyUsage = digitalSignature,keyEncipherment"}, "0x21");
        peer = tool.issued(test_key("rsa2048"), "/CN=peer.example.test/O=Example", inter_pem, test_key("ec"),
                           {"keyUsage = digitalSignature,keyEncipherment"}, "0x22");
        other_root = tool.self_signed(test_key("ec"), "/CN=Other Keys Root/O=Example",
                                      {"basicConstraints=critical,CA:TRUE"});
    }

    static const SslPki &get()
    {
        static const SslPki *pki = new SslPki;
        return *pki;
    }
};

// The build's RSA key of that name as a key object with its private part.
inline PkiPtr<fwPubKey> rsa_key(const std::string &name)
{
    Bytes der = tool_bytes("rsa -in " + test_key(name) + " -traditional -outform DER");
    return PkiPtr<fwPubKey>(new hvSRSA(FW_PK_FORMAT_PRIVATE_DER, der.data(), static_cast<int>(der.size())));
}

inline PkiPtr<fwRootCA> root_ca_of(fwCert *cert, const char *name = "root")
{
    return PkiPtr<fwRootCA>(new fwRootCA(name, cert, 0, 0, 255, nullptr, 0, nullptr, 0));
}

// A certified key over the certificates in the order given, each retained
// by the chain; made as Key, a certified key's class that takes the further
// arguments after the certified key's own.
template <class Key = fwCertifiedKey, class... More>
inline PkiPtr<fwCertifiedKey> certified_key(const char *name, std::initializer_list<fwCert *> certs,
                                            fwRootCA *ca, fwPubKey *key, More... more)
{
    fwCerts chain(0);
    for (fwCert *cert : certs) {
        fwSavePKobj(cert); // for the chain, which takes it over
        chain.Add(cert);
    }
    return PkiPtr<fwCertifiedKey>(new Key(name, &chain, ca, key, 255, nullptr, 0, more...));
}

// The subject texts of the TLS library certificates, in stack order.
inline std::vector<std::string> subjects_of(const STACK_OF(X509) * certs)
{
    std::vector<std::string> out;
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        char buf[256];
        X509_NAME_oneline(X509_get_subject_name(sk_X509_value(certs, i)), buf, sizeof buf);
        out.push_back(buf);
    }
    return out;
}

// A key holder with two keys under the one intermediate, one of them
// storing the root's certificate in its chain, and a server key of its own
// under another root.
struct HolderFixture {
    const SslPki &pki = SslPki::get();
    CertPtr root = cert_of(pki.root), inter = cert_of(pki.inter), leaf = cert_of(pki.leaf),
            peer = cert_of(pki.peer), other_root = cert_of(pki.other_root);
    PkiPtr<fwRootCA> ca = root_ca_of(root.get()), other_ca = root_ca_of(other_root.get(), "other");
    PkiPtr<fwPubKey> leaf_key = rsa_key("rsa1024"), peer_key = rsa_key("rsa2048");
    PkiPtr<fwCertifiedKey> leaf_ck =
        certified_key("leaf", {leaf.get(), inter.get()}, ca.get(), leaf_key.get());
    PkiPtr<fwCertifiedKey> peer_ck =
        certified_key("peer", {root.get(), peer.get(), inter.get()}, ca.get(), peer_key.get());
    PkiPtr<fwKeyHolder> holder{fwKeyHolder_New()};
    ParamsPtr params{hvxSSLparams_New(0)};

    HolderFixture()
    {
        holder->AddCA(ca.get());
        holder->AddCertKey(leaf_ck.get());
        holder->AddCertKey(peer_ck.get());
    }
};
