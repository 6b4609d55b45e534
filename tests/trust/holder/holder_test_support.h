// Certificates, keys and small helpers for the trust layer's tests: a root
// CA, a second certificate of the same root name under another key, an
// intermediate CA, a leaf and an unrelated root, all made once per test
// process with the openssl tool and the trust layer's test keys.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cert/cert_test_support.h"
#include "cert/tool_certs.h"
#include "cert/x509/fwCert.h"
#include "crypto/rsa/hvSRSA.h"
#include "support/key_holder.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/pk_object_test_support.h"

struct HolderPki {
    ToolCerts tool;
    Bytes root, root_rekeyed, inter, leaf, other;
    // Below the intermediate: a sub CA with a leaf of its own, the local
    // key's certificate, and a leaf with a principal name.
    Bytes sub, deep_leaf, mine, upn_leaf;
    // A leaf of the intermediate that names six places to fetch it from.
    Bytes aia_leaf;

    HolderPki()
    {
        const std::vector<std::string> ca_ext = {"basicConstraints=critical,CA:TRUE",
                                                 "keyUsage=keyCertSign,cRLSign"};
        root = tool.self_signed(test_key("rsa2048"), "/CN=Holder Root/O=Example", ca_ext, "-set_serial 1");
        std::string root_pem = tool.pem_file("root", root);
        root_rekeyed =
            tool.self_signed(test_key("rsa1024"), "/CN=Holder Root/O=Example", ca_ext, "-set_serial 2");
        inter =
            tool.issued(test_key("ec"), "/CN=Holder Intermediate/O=Example", root_pem, test_key("rsa2048"),
                        {"basicConstraints = critical,CA:TRUE", "keyUsage = keyCertSign,cRLSign"}, "0x10");
        std::string inter_pem = tool.pem_file("inter", inter);
        leaf = tool.issued(test_key("rsa1024"), "/CN=leaf.example.test/O=Example", inter_pem, test_key("ec"),
                           {"keyUsage = digitalSignature"}, "0x11");
        const std::vector<std::string> sub_ext = {"basicConstraints = critical,CA:TRUE",
                                                  "keyUsage = keyCertSign,cRLSign"};
        sub = tool.issued(test_key("rsa2048"), "/CN=Holder Sub CA/O=Example", inter_pem, test_key("ec"),
                          sub_ext, "0x12");
        deep_leaf =
            tool.issued(test_key("rsa1024"), "/CN=deep.example.test/O=Example", tool.pem_file("sub", sub),
                        test_key("rsa2048"), {"keyUsage = digitalSignature"}, "0x13");
        mine = tool.issued(test_key("rsa2048"), "/CN=mine.example.test/O=Example", inter_pem, test_key("ec"),
                           {"keyUsage = digitalSignature"}, "0x14");
        upn_leaf =
            tool.issued(test_key("rsa1024"), "/CN=upn.example.test/O=Example", inter_pem, test_key("ec"),
                        {"subjectAltName = otherName:1.3.6.1.4.1.311.20.2.3;UTF8:user@example.test"}, "0x15");
        std::string aia = "authorityInfoAccess = ";
        for (int i = 1; i <= 6; ++i)
            aia += std::string(i > 1 ? "," : "") + "caIssuers;URI:http://ca" + std::to_string(i) +
                   ".example.test/inter.crt";
        aia_leaf = tool.issued(test_key("rsa1024"), "/CN=aia.example.test/O=Example", inter_pem,
                               test_key("ec"), {aia}, "0x16");
        // A key of its own, so that it verifies nothing the others signed.
        std::string other_key = tool.dir().file("other.key");
        CommandResult r = tool_run_cached(
            "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + other_key + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        other = tool.self_signed(other_key, "/CN=Other Root/O=Example", ca_ext, "-set_serial 3");
    }

    static const HolderPki &get()
    {
        static const HolderPki *pki = new HolderPki;
        return *pki;
    }

    // A self-signed CA certificate of the subject (made on each call).
    static Bytes self_signed(const std::string &subject)
    {
        ToolCerts tool;
        return tool.self_signed(test_key("ec"), subject, {"basicConstraints=critical,CA:TRUE"});
    }
};

// A new certificate of the DER, owned by the caller's pointer.
inline Shared<fwCert> shared_cert(const Bytes &der)
{
    auto *cert = new fwCert(der.data(), static_cast<unsigned>(der.size()));
    EXPECT_TRUE(cert->OK()) << cert->Error().getstr();
    return Shared<fwCert>(cert);
}

// The build's RSA key of 1024 bits with its private part.
inline Shared<fwPubKey> private_key()
{
    static const Bytes der = tool_bytes("rsa -in " + test_key("rsa1024") + " -traditional -outform DER");
    return Shared<fwPubKey>(new hvSRSA(FW_PK_FORMAT_PRIVATE_DER, der.data(), static_cast<int>(der.size())));
}

inline Shared<fwRootCA> root_ca(const char *name, fwCert *cert, FwCaType type = 0, int purpose = 255,
                                const std::string &id = "")
{
    auto id_bytes = reinterpret_cast<const unsigned char *>(id.data());
    return Shared<fwRootCA>(new fwRootCA(name, cert, 0, type, purpose, id.empty() ? nullptr : id_bytes,
                                         static_cast<int>(id.size()), nullptr, 0));
}

// A chain of the certificates, each retained by the list.
inline fwCerts chain_of(std::initializer_list<fwCert *> certs)
{
    fwCerts chain(0);
    for (fwCert *cert : certs) {
        fwSavePKobj(cert);
        chain.Add(cert);
    }
    return chain;
}

inline Shared<fwCertifiedKey> cert_key(const char *name, const fwCerts &chain, fwRootCA *ca, fwPubKey *key,
                                       const std::string &id = "")
{
    auto id_bytes = reinterpret_cast<const unsigned char *>(id.data());
    return Shared<fwCertifiedKey>(new fwCertifiedKey(
        name, &chain, ca, key, 255, id.empty() ? nullptr : id_bytes, static_cast<int>(id.size())));
}

// The subject texts of a chain's occupied slots, in slot order.
inline std::vector<std::string> subjects(const fwCerts &chain)
{
    std::vector<std::string> out;
    for (int i = 0; i < chain.Size(); ++i)
        if (fwCert *cert = chain.Get(i))
            out.push_back(cert->Subject() && cert->Subject()->GetStr() ? cert->Subject()->GetStr() : "?");
    return out;
}
