// The CAs and revocation lists of the sslca tests, made once per test
// process with the openssl tool from the build's test keys: the reference
// CA with a leaf it issued and two of its lists a month apart, a forger
// holding a certificate with the same name under another key and a list
// signed with it, a certificate of the CA's key under another name and a
// list issued under that name, and an unrelated CA with a list of its own.
#pragma once

#include <memory>
#include <string>

#include "auth/ssl/keys/ssl_keys_test_support.h"
#include "base/set/fwobj.h"
#include "cert/crl/crl_test_support.h"
#include "support/set_ptr.h"

struct SslcaPki {
    ToolCerts tool;
    Bytes root, leaf, forger, renamed, other;
    Bytes crl_older, crl_newer, crl_forged, crl_renamed, crl_other;

    SslcaPki()
    {
        const std::vector<std::string> ca = {"basicConstraints=critical,CA:TRUE",
                                             "keyUsage=keyCertSign,cRLSign"};
        const std::string name = "/CN=Exchange Root/O=Example";
        root = tool.self_signed(test_key("rsa2048"), name, ca);
        std::string root_pem = tool.pem_file("root", root);
        leaf = tool.issued(test_key("rsa1024"), "/CN=gw-a.example.test/O=Example", root_pem,
                           test_key("rsa2048"), {"keyUsage = digitalSignature,keyEncipherment"}, "0x31");
        forger = tool.self_signed(test_key("ec"), name, ca);
        renamed = tool.self_signed(test_key("rsa2048"), "/CN=Renamed Root/O=Example", ca);
        other = tool.self_signed(test_key("ec"), "/CN=Other Root/O=Example", ca);
        crl_older = tool.crl(root_pem, test_key("rsa2048"), {}, {}, "261101000000Z", "281101000000Z");
        crl_newer = tool.crl(root_pem, test_key("rsa2048"), {{"31", "261130000000Z"}}, {}, "261201000000Z",
                             "281201000000Z");
        crl_forged = tool.crl(tool.pem_file("forger", forger), test_key("ec"), {{"31", "261130000000Z"}}, {},
                              "261201000000Z", "281201000000Z");
        crl_renamed = tool.crl(tool.pem_file("renamed", renamed), test_key("rsa2048"),
                               {{"31", "261130000000Z"}}, {}, "261201000000Z", "281201000000Z");
        crl_other =
            tool.crl(tool.pem_file("other", other), test_key("ec"), {}, {}, "261201000000Z", "281201000000Z");
    }

    static const SslcaPki &get()
    {
        static const SslcaPki *pki = new SslcaPki;
        return *pki;
    }
};

// The certificates of the PKI as objects, for a test's fixture.
class SslcaCertsTest : public testing::Test {
protected:
    void SetUp() override
    {
        const SslcaPki &pki = SslcaPki::get();
        root = cert_of(pki.root);
        leaf = cert_of(pki.leaf);
        other = cert_of(pki.other);
    }
    CertPtr root, leaf, other;
};
