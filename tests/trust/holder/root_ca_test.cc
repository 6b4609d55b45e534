/*
 * Tests fwRootCA, which holds a CA certificate with optional additional certificates, name
 * constraints, CRL settings and OCSP servers, and fwOcspServer, made from an attribute set or
 * directly. CertBySignee answers which of the CA's certificates signed a given certificate,
 * looking at the CA's own certificate and at the additional list, and it knows a signee it has
 * verified before. Lists given to a CA get an extra reference on each certificate with fwSavePKobj
 * before Add, and every object is released with fwFreePKobj.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "base/set/fwobj.h"
#include "base/util/base64.h"
#include "trust/holder/fwOcspServer.h"
#include "trust/holder/holder_test_support.h"

namespace {

TEST(HolderRootCA, CertBySigneeFindsTheCertificateThatSigned)
{
    const HolderPki &pki = HolderPki::get();
    auto root = shared_cert(pki.root), rekeyed = shared_cert(pki.root_rekeyed);
    auto inter = shared_cert(pki.inter), leaf = shared_cert(pki.leaf), other = shared_cert(pki.other);

    // The CA's own certificate signed the intermediate.
    auto ca = root_ca("root", root.get());
    EXPECT_EQ(ca->CertBySignee(inter.get()), root.get());
    EXPECT_EQ(ca->CertBySignee(nullptr), nullptr);
    // The leaf was signed by the intermediate, not the root. With no additional certificates,
    // CertBySignee gives null and logs the message checked below.
    std::string lines = debug_lines([&] { EXPECT_EQ(ca->CertBySignee(leaf.get()), nullptr); });
    EXPECT_NE(lines.find("fwRootCA::CertBySubordinate: \"this\" has NULL additional certs"),
              std::string::npos)
        << lines;

    // Under the re-keyed certificate the original one signed it, as an
    // additional certificate of the same CA.
    auto renewed = root_ca("root", rekeyed.get());
    EXPECT_EQ(renewed->CertBySignee(inter.get()), nullptr);
    auto *more = new fwCerts(0);
    fwSavePKobj(other.get());
    more->Add(other.get());
    fwSavePKobj(root.get());
    more->Add(root.get());
    // other comes first, so the search must pass a certificate that did not sign before it reaches
    // root.
    renewed->SetAdditionalCerts(more);
    EXPECT_EQ(renewed->CertBySignee(inter.get()), root.get());
    EXPECT_EQ(renewed->CertBySignee(leaf.get()), nullptr);

    auto bare = root_ca("bare", nullptr);
    // A CA with neither a certificate nor additional ones finds no signer.
    EXPECT_EQ(bare->CertBySignee(inter.get()), nullptr);
}

// A signee that verified once is answered without verifying again: only
// the very same bytes may be, and only by the certificate that verified them.
TEST(HolderRootCA, ASigneeIsKnownAgainOnlyByAllItsBytesAndItsVerifier)
{
    const HolderPki &pki = HolderPki::get();
    auto root = shared_cert(pki.root), rekeyed = shared_cert(pki.root_rekeyed);
    auto inter = shared_cert(pki.inter), other = shared_cert(pki.other);
    // The intermediate with the last byte of its signature changed.
    Bytes forged_der = pki.inter;
    forged_der.back() ^= 0x01;
    auto forged = shared_cert(forged_der);

    auto ca = root_ca("root", root.get());
    // In the second round the intermediate is answered without verifying again, and the forged
    // copy must still fail.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ca->CertBySignee(inter.get()), root.get()) << round;
        EXPECT_EQ(ca->CertBySignee(forged.get()), nullptr) << round;
    }

    // Verified by the second additional certificate; a new list with another
    // certificate at that place does not answer for it.
    auto renewed = root_ca("root", rekeyed.get());
    auto list_of = [](std::initializer_list<fwCert *> certs) {
        auto *list = new fwCerts(0);
        for (fwCert *cert : certs) {
            fwSavePKobj(cert);
            list->Add(cert);
        }
        return list;
    };
    // inter was verified against the second entry. A new list with rekeyed at that place must not
    // reuse that answer, because rekeyed did not sign inter.
    renewed->SetAdditionalCerts(list_of({other.get(), root.get()}));
    EXPECT_EQ(renewed->CertBySignee(inter.get()), root.get());
    renewed->SetAdditionalCerts(list_of({other.get(), rekeyed.get()}));
    EXPECT_EQ(renewed->CertBySignee(inter.get()), nullptr);
}

// The constructor gets validation type 0x3, CA type 2, purpose 255, no id, the constraints and CRL
// timeout 30. The CA copies the constraint list: adding to the caller's list afterwards leaves
// Count at 1. The forced CRL points, copied after the second Add, see both entries, and null
// clears them.
TEST(HolderRootCA, KeepsItsOwnCopiesOfTheNameLists)
{
    auto root = shared_cert(HolderPki::get().root);
    fwGeneralNames constraints;
    fwGeneralName dns(fwGN_DNS, "example.test", 12);
    constraints.Add(&dns);
    auto *ca = new fwRootCA("root", root.get(), 0x3, 2, 255, nullptr, 0, &constraints, 30);
    constraints.Add(&dns);
    EXPECT_EQ(ca->NameConstraints()->Count(), 1);
    ca->SetForcedCrlDp(&constraints);
    EXPECT_EQ(ca->ForcedCrlDp()->Count(), 2);
    ca->SetForcedCrlDp(nullptr);
    EXPECT_EQ(ca->ForcedCrlDp(), nullptr);
    EXPECT_EQ(ca->ValidationType(), 0x3u);
    EXPECT_EQ(ca->CaType(), 2);
    EXPECT_EQ(ca->CrlTimeout(), 30);
    EXPECT_EQ(ca->RevocationMethod(), 0);
    EXPECT_EQ(ca->OcspServers(), nullptr);
    EXPECT_FALSE(ca->IsMsEnterprise());
    ca->SetMsEnterprise(true);
    EXPECT_TRUE(ca->IsMsEnterprise());
    fwFreePKobj(ca);
}

// Base64 text for the "certificate" attribute. The encoder's buffer is copied using the returned
// length and then freed with its own function.
std::string base64_of(const Bytes &der)
{
    char *text = nullptr;
    int len = 0;
    Base64Encode_OneLine(der.data(), static_cast<int>(der.size()), &text, &len);
    std::string out(text, static_cast<size_t>(len));
    Base64FreeBuffer(text);
    return out;
}

// The server takes its name from the set. A missing url gives an empty string, and a certificate
// is kept only when the text is valid Base64 of a parseable certificate, so the short DER value
// that is not a certificate is dropped.
TEST(HolderOcspServer, CreatedFromAnAttributeSet)
{
    const HolderPki &pki = HolderPki::get();
    struct Case {
        const char *url;  // null: no member
        std::string cert; // empty: no member
        const char *expect_url;
        bool expect_cert;
    } cases[] = {
        {"http://ocsp.example.test/", base64_of(pki.other), "http://ocsp.example.test/", true},
        {"", base64_of(pki.other), "", true},
        {nullptr, "", "", false},
        {"http://x.example.test/", "not base64!", "http://x.example.test/", false},
        {"http://x.example.test/", base64_of(Bytes{0x30, 0x03, 0x02, 0x01, 0x01}), "http://x.example.test/",
         false},
    };
    for (const Case &c : cases) {
        fwset *params = fwobj_new("responder");
        if (c.url)
            fwobj_put(params, "url", c.url);
        if (!c.cert.empty())
            fwobj_put(params, "certificate", c.cert.c_str());
        fwOcspServer *server = fwOcspServer::CreateObject(params);
        // The set is destroyed before the checks, which then show that the server keeps its own
        // name and url strings.
        fwobj_destroy(params);
        ASSERT_NE(server, nullptr);
        EXPECT_STREQ(server->Name(), "responder");
        EXPECT_STREQ(server->Url(), c.expect_url);
        EXPECT_EQ(server->Cert() != nullptr, c.expect_cert) << c.cert;
        if (c.expect_cert) {
            auto other = shared_cert(pki.other);
            // The certificates are compared by value, since the server decoded its own copy.
            EXPECT_TRUE(*server->Cert() == *other);
        }
        fwFreePKobj(server);
    }
    EXPECT_EQ(fwOcspServer::CreateObject(nullptr), nullptr);
}

// The servers given to fwRootCA_imp with revocation method 1 come back through OcspServers, and
// fwOCSP_iterator yields them in the order they were added.
TEST(HolderOcspServer, IteratorReturnsTheServerEntries)
{
    auto *list = new fwPKObjects;
    for (const char *name : {"first", "second"}) {
        auto *server = new fwOcspServer(name, "http://ocsp.example.test/", nullptr);
        list->Add(server);
        fwFreePKobj(server);
    }
    // The root CA takes over the list through its implementation.
    auto *ca = new fwRootCA(new fwRootCA_imp("ocsp", nullptr, 0, 0, 255, nullptr, 0, nullptr, 0, 1, list));
    EXPECT_EQ(ca->RevocationMethod(), 1);
    std::string seen;
    for (fwOCSP_iterator it(ca->OcspServers()); it.Curr(); it.Next())
        seen += std::string(it.Curr()->Name()) + " ";
    EXPECT_EQ(seen, "first second ");
    fwFreePKobj(ca);
}

} // namespace
