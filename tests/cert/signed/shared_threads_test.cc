// Certificates and revocation lists shared by several threads without the
// key-task pool: references taken and dropped at once on every thread, the
// fields revocation checking reads, the names' text and DER forms made on
// first read, the list's use count, and the certificate's key made once.
// The sanitizer tree finds a freed object read; ThreadSanitizer finds a
// count changed without order, or a name's form made by two threads at once
// (CONTRIBUTING.md says how to run it).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "cert/crl/crl_test_support.h"
#include "cert/crl/fwCRL.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/x509_test_support.h"

namespace {

// The CRL's update times, from `date -u -d '2030-01-01' +%s` and
// `date -u -d '2030-02-01' +%s`.
const long kThisUpdate = 1893456000;
const long kNextUpdate = 1896134400;
// The name's text, most specific RDN first, as
// `openssl x509 -noout -subject -nameopt RFC2253` prints it.
const char kNameText[] = "O=Example,CN=Shared Test CA";

constexpr int kThreads = 6;
constexpr int kRounds = 20000;

TEST(SharedSigned, ThreadsShareOneCertificateAndOneCrl)
{
    ToolCerts tool;
    Bytes ca = tool.self_signed(test_key("ec"), "/CN=Shared Test CA/O=Example",
                                {"basicConstraints=critical,CA:TRUE", "keyUsage=keyCertSign,cRLSign"},
                                "-set_serial 17");
    Bytes crl_der = tool.crl(tool.pem_file("ca", ca), test_key("ec"), {{"05", "300102000000Z"}}, {},
                             "300101000000Z", "300201000000Z");
    fwCert *cert = new fwCert(ca.data(), static_cast<unsigned>(ca.size()));
    ASSERT_TRUE(cert->OK()) << cert->Error().getstr();
    CrlPtr crl = crl_of(crl_der);
    ASSERT_TRUE(crl->OK()) << crl->Error().getstr();
    const long not_after = cert->notAfter();

    // The certificate's last reference falls to whichever thread ends last:
    // each thread gets one before it starts and the test drops its own.
    for (int t = 0; t < kThreads; ++t)
        fwCert_Save(cert);
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<fwPubKey *> keys(kThreads);
    // Where each thread found the subject's DER: one encoding, made once.
    std::vector<const unsigned char *> ders(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            // Every thread asks for the key at once; one is made.
            keys[t] = cert->PubKey();
            fwSavePubKey(keys[t]);
            for (int round = 0; round < kRounds; ++round) {
                fwCert_Save(cert);
                fwSaveSigned(crl.get());
                if (crl->thisUpdate() != kThisUpdate || crl->nextUpdate() != kNextUpdate ||
                    !crl->IsEntryExist(5) || crl->IsEntryExist(6) || cert->notAfter() != not_after)
                    ++wrong;
                // Every thread reads the names' forms from its first round on,
                // so the first reads of each form meet.
                for (const fwDN *name : {cert->Subject(), cert->Issuer()}) {
                    const char *text = name->GetStr();
                    const char *ascii = name->GetStr_ascii();
                    if (!text || strcmp(text, kNameText) != 0 || !ascii || strcmp(ascii, kNameText) != 0)
                        ++wrong;
                }
                const unsigned char *der = nullptr;
                int der_len = 0;
                if (cert->Subject()->DerEncode(&der, &der_len) != 0 || (ders[t] && der != ders[t]))
                    ++wrong;
                ders[t] = der;
                crl->SetUsed(kThisUpdate + round);
                fwFreeCRL(crl.get());
                fwCert_Free(cert);
            }
            fwCert_Free(cert);
        });
    }
    fwCert_Free(cert);
    go.store(true);
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(wrong.load(), 0) << "a round read another object's fields, or a name's form changed";
    for (const unsigned char *der : ders)
        EXPECT_EQ(der, ders[0]) << "one DER for the name";
    EXPECT_EQ(crl->GetUsed(), static_cast<unsigned>(kThreads * kRounds)) << "every use was counted";
    EXPECT_GE(crl->LastUsed(), kThisUpdate);
    EXPECT_LT(crl->LastUsed(), kThisUpdate + kRounds);
    ASSERT_NE(keys[0], nullptr);
    for (fwPubKey *key : keys)
        EXPECT_EQ(key, keys[0]) << "one key for the certificate";
    // The certificate is gone and has dropped its key: what is left are the
    // threads' own references.
    fwPubKey *key = keys[0];
    key->IncRef();
    EXPECT_EQ(key->DecRef(), kThreads) << "the certificate was destroyed once";
    for (fwPubKey *held : keys)
        fwFreePubKey(held);
    crl->IncRef();
    EXPECT_EQ(crl->DecRef(), 1) << "every reference a thread took was dropped once";
}

} // namespace
