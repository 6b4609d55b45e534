#include <gtest/gtest.h>

#include <openssl/ocsp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "trust/holder/fwOcspServer.h"
#include "trust/holder/fwPKObjects.h"
#include "trust/holder/fwRootCA.h"
#include "trust/ocsp/ocsp_test_support.h"

namespace {

struct PKobjFree {
    void operator()(fwPKobj *obj) const { fwFreePKobj(obj); }
};
using RootPtr = std::unique_ptr<fwRootCA, PKobjFree>;

// The root CA as a key holder has it, naming the OCSP servers whose
// certificates are given.
RootPtr root_ca(const Bytes &root, const std::vector<const Bytes *> &servers = {})
{
    auto *list = new fwPKObjects;
    for (const Bytes *der : servers) {
        CertPtr cert = cert_of(*der);
        auto *server = new fwOcspServer("responder", "http://ocsp.example.test/", cert.get());
        list->Add(server);
        fwFreePKobj(server);
    }
    CertPtr cert = cert_of(root);
    fwSaveSigned(cert.get());
    return RootPtr(new fwRootCA(
        new fwRootCA_imp("Test OCSP Root", cert.get(), 0, 0, 255, nullptr, 0, nullptr, 0, 0, list)));
}

// One processing of a reply about one certificate of the root, with the
// times it hands back.
struct Outcome {
    int rc;
    long *this_update = nullptr;
    long *next_update = nullptr;

    Outcome(const Bytes &reply, const Bytes &cert_der, fwRootCA *root, const hvBinBuf *nonce)
    {
        OcspPki &pki = OcspPki::get();
        CertPtr issuer = cert_of(pki.root);
        fwCerts requested(1);
        requested.Add(cert_of(cert_der).release());
        rc = hvOcsp_processReply(reply.data(), static_cast<int>(reply.size()), &requested, root, issuer.get(),
                                 nonce, 0, nullptr, &this_update, &next_update);
    }
    ~Outcome()
    {
        delete this_update;
        delete next_update;
    }
};

enum Signer { kRoot, kDelegated, kPlain, kForged, kOwn };

struct SignerFiles {
    std::string pem, key;
};

SignerFiles signer_files(OcspPki &pki, Signer signer)
{
    switch (signer) {
    case kRoot:
        return {pki.root_pem, test_key("rsa2048")};
    case kDelegated:
        return {pki.delegated_pem, test_key("ec")};
    case kPlain:
        return {pki.plain_pem, test_key("ec")};
    case kForged:
        return {pki.forged_pem, test_key("ec")};
    case kOwn:
        return {pki.own_pem, test_key("ec")};
    }
    return {};
}

struct ToolCase {
    const char *name;
    Bytes OcspPki::*cert;
    Signer signer;
    const char *args;
    std::vector<Bytes OcspPki::*> servers; // the root CA's OCSP servers
    bool foreign_nonce;
    int rc;
};

} // namespace

// Replies of the tool acting as the responder: statuses, digests, both
// kinds of responder id, each kind of responder and the nonce.
TEST(OcspReply, RepliesOfTheTool)
{
    UtcZone utc;
    OcspPki &pki = OcspPki::get();
    const ToolCase cases[] = {
        {"good, signed by the CA", &OcspPki::good, kRoot, "", {}, false, 0},
        {"revoked", &OcspPki::revoked, kRoot, "", {}, false, -991},
        {"unknown", &OcspPki::unknown, kRoot, "", {}, false, -975},
        {"foreign nonce", &OcspPki::good, kRoot, "", {}, true, -966},
        {"SHA-1", &OcspPki::good, kRoot, "-rmd sha1", {}, false, 0},
        {"SHA-512", &OcspPki::good, kRoot, "-rmd sha512", {}, false, 0},
        {"MD5", &OcspPki::good, kRoot, "-rmd md5", {}, false, -966},
        {"named by key", &OcspPki::good, kRoot, "-resp_key_id", {}, false, 0},
        {"the CA's certificate not sent", &OcspPki::good, kRoot, "-resp_no_certs", {}, false, -1000},
        {"delegated", &OcspPki::good, kDelegated, "", {}, false, 0},
        {"delegated, by key, ECDSA with SHA-384",
         &OcspPki::revoked,
         kDelegated,
         "-resp_key_id -rmd sha384",
         {},
         false,
         -991},
        {"issued by the CA without the OCSP purpose", &OcspPki::good, kPlain, "", {}, false, -972},
        {"self-signed, no OCSP servers", &OcspPki::good, kOwn, "", {}, false, -972},
        {"self-signed, another OCSP server", &OcspPki::good, kOwn, "", {&OcspPki::delegated}, false, -972},
        {"self-signed, an OCSP server of the CA", &OcspPki::good, kOwn, "", {&OcspPki::own}, false, 0},
    };
    CertPtr root = cert_of(pki.root);
    for (const ToolCase &c : cases) {
        SCOPED_TRACE(c.name);
        CertPtr cert = cert_of(pki.*c.cert);
        OcspRequest req(cert.get(), root.get()), other(cert.get(), root.get());
        SignerFiles signer = signer_files(pki, c.signer);
        Bytes reply = pki.answer(req.der, signer.pem, signer.key, c.args);
        std::vector<const Bytes *> servers;
        for (Bytes OcspPki::*server : c.servers)
            servers.push_back(&(pki.*server));
        RootPtr ca = root_ca(pki.root, servers);

        long before = time(nullptr);
        Outcome out(reply, pki.*c.cert, ca.get(), c.foreign_nonce ? other.nonce : req.nonce);
        EXPECT_EQ(out.rc, c.rc);
        if (c.rc == 0 || c.rc == -991) {
            ASSERT_NE(out.this_update, nullptr);
            ASSERT_NE(out.next_update, nullptr);
            EXPECT_LE(*out.this_update, time(nullptr));
            EXPECT_GE(*out.this_update, before - 60);
            EXPECT_EQ(*out.next_update - *out.this_update, 86400);
        }
    }
}
