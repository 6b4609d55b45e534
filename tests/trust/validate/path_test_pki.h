// Chains for the path tests, made once per test process by the openssl
// tool with the trust layer's test keys: a root, an intermediate and a
// leaf, and beside them issuers that break one CA rule each, roots that
// are lenient about CA rules, a path-length limit, a forged signer and a
// SHA-1 leaf. Also the validation clock held at one time, and the openssl
// tool's own verdict on a chain for comparison.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cert/x509/fwCerts.h"
#include "trust/validate/clock_at.h"
#include "trust/validate/trust_tool_certs.h"
#include "trust/validate/validate_clock.h"

struct PathPki {
    ToolCerts tool;
    std::map<std::string, Bytes> der;
    std::map<std::string, std::string> pem;
    // An hour after the root's notBefore: every certificate is valid then.
    long now = 0;

    PathPki()
    {
        const std::vector<std::string> ca = {"basicConstraints = critical,CA:TRUE",
                                             "keyUsage = critical,keyCertSign,cRLSign", kSkid, kAkid};
        self_signed("root", "rsa2048", "/CN=Path Root/O=Example",
                    {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"});
        issued("inter", "ec", "/CN=Path Inter/O=Example", "root", ca);
        issued("leaf", "rsa1024", "/CN=leaf.path.test/O=Example", "inter", leaf_ext());
        issued("leaf_sha1", "rsa1024", "/CN=sha1.path.test/O=Example", "root", leaf_ext(), "-sha1");

        // A path length of 0 allows a leaf below, not another CA.
        issued("pl0", "ec", "/CN=Path Inter PL0/O=Example", "root",
               {"basicConstraints = critical,CA:TRUE,pathlen:0", "keyUsage = critical,keyCertSign", kSkid,
                kAkid});
        issued("pl0_leaf", "rsa1024", "/CN=pl0.path.test/O=Example", "pl0", leaf_ext());
        issued("pl0_sub", "rsa2048", "/CN=Path Sub/O=Example", "pl0", ca);
        issued("pl0_sub_leaf", "rsa1024", "/CN=sub.path.test/O=Example", "pl0_sub", leaf_ext());

        // Issuers below the root that break one CA rule each, with a leaf.
        issuer_with_leaf("no_bc", "root", {"keyUsage = keyCertSign", kSkid, kAkid});
        issuer_with_leaf("no_ext", "root", {kSkid, kAkid});
        issuer_with_leaf("not_ca", "root", {"basicConstraints = critical,CA:FALSE", kSkid, kAkid});
        issuer_with_leaf(
            "ku_plain", "root",
            {"basicConstraints = critical,CA:TRUE", "keyUsage = digitalSignature", kSkid, kAkid});
        issuer_with_leaf(
            "ku_critical", "root",
            {"basicConstraints = critical,CA:TRUE", "keyUsage = critical,digitalSignature", kSkid, kAkid});
        // No extensions at all: the tool then makes a version-1 certificate.
        issuer_with_leaf("v1", "root", {});
        issuer_with_leaf("ca_ok", "root", ca);
        issuer_with_leaf(
            "crit_ext", "root",
            {"basicConstraints = critical,CA:TRUE", "1.2.3.4.5 = critical,DER:0500", kSkid, kAkid});

        // Roots with the leniency old roots need, and roots without it.
        self_signed("lax_root", "rsa2048", "/CN=Lax Root/O=Example", {"keyUsage=digitalSignature"});
        issued("lax_root_leaf", "rsa1024", "/CN=leaf of lax root/O=Example", "lax_root", leaf_ext());
        self_signed("ku_root", "rsa2048", "/CN=KU Root/O=Example",
                    {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,digitalSignature"});
        issued("ku_root_leaf", "rsa1024", "/CN=leaf of KU root/O=Example", "ku_root", leaf_ext());
        self_signed("leaf_root", "rsa2048", "/CN=Leaf Root/O=Example",
                    {"basicConstraints=critical,CA:FALSE"});
        issued("leaf_root_leaf", "rsa1024", "/CN=leaf of leaf root/O=Example", "leaf_root", leaf_ext());

        // The names of the root and the intermediate under other keys: they
        // link by name but did not sign what the real ones signed.
        self_signed("fake_root", "rsa1024", "/CN=Path Root/O=Example",
                    {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"});
        self_signed("fake_inter", "rsa1024", "/CN=Path Inter/O=Example",
                    {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"});
        issued("forged_leaf", "rsa1024", "/CN=forged.path.test/O=Example", "fake_inter", leaf_ext());

        now = cert_of(der.at("root"))->notBefore() + 3600;
    }

    static const PathPki &get()
    {
        static const PathPki *pki = new PathPki;
        return *pki;
    }

    // A new chain of new certificates by name, in order; "-" leaves the
    // slot empty.
    fwCerts chain(const std::vector<std::string> &names) const
    {
        fwCerts out(static_cast<int>(names.size()));
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] != "-")
                out.Set(static_cast<int>(i), cert_of(der.at(names[i])).release());
        return out;
    }

    // Whether "openssl verify -x509_strict" at the time accepts the chain's
    // first certificate with anchor as the only trusted certificate and the
    // others of the chain as untrusted helpers.
    bool tool_verifies(const std::vector<std::string> &names, const std::string &anchor, long at) const
    {
        std::string untrusted;
        for (size_t i = 1; i < names.size(); ++i)
            if (names[i] != anchor && names[i] != "-")
                untrusted += " " + pem.at(names[i]);
        std::string bundle = tool.dir().file("untrusted.pem");
        run("cat /dev/null" + untrusted + " > " + bundle);
        CommandResult r =
            run("openssl verify -x509_strict -attime " + std::to_string(at) + " -CAfile " + pem.at(anchor) +
                (untrusted.empty() ? "" : " -untrusted " + bundle) + " " + pem.at(names[0]) + " 2>&1");
        return r.status == 0;
    }

private:
    static constexpr const char *kSkid = "subjectKeyIdentifier = hash";
    static constexpr const char *kAkid = "authorityKeyIdentifier = keyid";

    static std::vector<std::string> leaf_ext()
    {
        return {"keyUsage = critical,digitalSignature", kSkid, kAkid};
    }

    void self_signed(const std::string &name, const std::string &key, const std::string &subject,
                     const std::vector<std::string> &exts)
    {
        keep(name, tool.self_signed(test_key(key), subject, exts, "-set_serial " + next_serial()));
        key_of[name] = key;
    }

    void issued(const std::string &name, const std::string &key, const std::string &subject,
                const std::string &issuer, const std::vector<std::string> &exts, const std::string &more = "")
    {
        std::string issuer_key = key_of.at(issuer);
        keep(name, tool.issued(test_key(key), subject, pem.at(issuer), test_key(issuer_key), exts,
                               next_serial(), more));
        key_of[name] = key;
    }

    void issuer_with_leaf(const std::string &name, const std::string &issuer,
                          const std::vector<std::string> &exts)
    {
        issued(name, "ec", "/CN=Issuer " + name + "/O=Example", issuer, exts);
        // An issuer without a key identifier leaves its leaf without one.
        std::vector<std::string> leaf = leaf_ext();
        if (exts.empty())
            leaf.pop_back();
        issued(name + "_leaf", "rsa1024", "/CN=leaf of " + name + "/O=Example", name, leaf);
    }

    void keep(const std::string &name, const Bytes &bytes)
    {
        der[name] = bytes;
        pem[name] = tool.pem_file(name, bytes);
    }

    std::string next_serial() { return std::to_string(++serial); }

    int serial = 100;
    std::map<std::string, std::string> key_of;
};
