// The key code through the test daemon, with VIRU_FORCE=1: every offloaded
// result equals (or, where the operation is randomised, agrees with) the
// one computed in this process.
#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <string>

#include "crypto/ec/hvECDH.h"
#include "crypto/ecdsa/hvECDSA.h"
#include "crypto/rsa/rsa_test_support.h"
#include "crypto/viru/viru_test_support.h"

namespace {
// Computes in this process for the length of a scope.
class InSoftware {
public:
    // Offload is switched off here and back on at scope end, so calls inside the braces give the
    // in-process result and never reach the daemon log.
    InSoftware() { viru_stop_usage(); }
    ~InSoftware() { viru_enable_usage(); }
};

// A length of zero or less from a failed operation yields empty bytes, so the comparison with the
// secret fails instead of showing a whole 256-byte buffer.
Bytes sized(int len, const Bytes &buf)
{
    return len > 0 ? Bytes(buf.begin(), buf.begin() + len) : Bytes{};
}
} // namespace

TEST_F(OffloadTest, TestDaemonResultsEqualSoftware)
{
    const std::string log = tree_.file("daemon.log");
    // Set before connect_test_daemon starts the daemon, because the check at the end reads this
    // file back as the list of operations the daemon served.
    setenv("VIRU_TEST_DAEMON_LOG", log.c_str(), 1);
    connect_test_daemon();

    SCOPED_TRACE("RSA");
    KeyPtr rsa = tool_key_object(2048);
    KeyPtr rsa_pub = tool_key_object(2048, false);
    unsigned char digest[32];
    memset(digest, 0x5a, sizeof digest);
    Bytes sig(256), software_sig(256);
    // Each "op" comment names the line this offloaded call adds to the daemon log, in the order
    // checked at the end.
    ASSERT_EQ(rsa->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest, 32, sig.data(), 256), 256); // op 1
    {
        InSoftware here;
        ASSERT_EQ(rsa->Sign(FW_PKOP_DIGEST, FW_MD_SHA256, digest, 32, software_sig.data(), 256), 256);
    }
    EXPECT_EQ(hex(sig), hex(software_sig));
    EXPECT_EQ(rsa_pub->Verify(FW_PKOP_DIGEST, FW_MD_SHA256, digest, 32, sig.data(), 256), 0); // op 2

    const unsigned char secret[] = "a secret for the daemon";
    Bytes ct(256), pt(256);
    // Ciphertexts are never compared: the daemon's ciphertext is decrypted in software, then a
    // software ciphertext is decrypted by the daemon (op 0).
    ASSERT_EQ(rsa_pub->Encrypt(FW_PKOP_RAW, secret, sizeof secret, ct.data(), 256), 256); // op 3
    int len;
    {
        InSoftware here;
        len = rsa->Decrypt(FW_PKOP_RAW, ct.data(), 256, pt.data(), 256);
        EXPECT_EQ(hex(sized(len, pt)), hex(secret, sizeof secret));
        ASSERT_EQ(rsa_pub->Encrypt(FW_PKOP_RAW, secret, sizeof secret, ct.data(), 256), 256);
    }
    len = rsa->Decrypt(FW_PKOP_RAW, ct.data(), 256, pt.data(), 256); // op 0
    EXPECT_EQ(hex(sized(len, pt)), hex(secret, sizeof secret));

    SCOPED_TRACE("ECDSA");
    Bytes der = tool_bytes("ec -in " + tool_key_file("ec") + " -outform DER");
    KeyPtr ec(fwImportECDSAKey(FW_PK_FORMAT_PRIVATE_DER, der.data(), static_cast<int>(der.size()),
                               NID_X9_62_prime256v1));
    ASSERT_TRUE(ec && ec->OK());
    Bytes point = exported(ec.get(), FW_PK_FORMAT_PUBLIC_DER);
    KeyPtr ec_pub(fwImportECDSAKey(FW_PK_FORMAT_PUBLIC_DER, point.data(), static_cast<int>(point.size()),
                                   NID_X9_62_prime256v1));
    Bytes ec_sig(72);
    // ECDSA signing is randomised, so the offloaded signature is checked by verifying it in
    // software; 72 bytes holds a DER signature on this curve.
    len = ec->Sign(FW_PKOP_RAW, FW_MD_SHA256, digest, 32, ec_sig.data(), 72); // op 4
    ASSERT_GT(len, 0);
    {
        InSoftware here;
        EXPECT_EQ(ec_pub->Verify(FW_PKOP_RAW, FW_MD_SHA256, digest, 32, ec_sig.data(), len), 0);
    }
    EXPECT_EQ(ec_pub->Verify(FW_PKOP_RAW, FW_MD_SHA256, digest, 32, ec_sig.data(), len), 0); // op 5
    // One flipped digest bit must make the daemon answer FW_PK_BAD; this second offloaded verify
    // is why op 5 is logged twice.
    digest[0] ^= 1;
    EXPECT_EQ(ec_pub->Verify(FW_PKOP_RAW, FW_MD_SHA256, digest, 32, ec_sig.data(), len), FW_PK_BAD);

    SCOPED_TRACE("ECDH");
    // The 96- and 48-byte buffers must hold the public value and shared secret of the larger of
    // the two groups.
    for (unsigned int group : {19u, 20u}) {
        hvECDH own(group), peer(group);
        ASSERT_TRUE(own.generate() && peer.generate());
        unsigned char peer_public[96];
        int peer_len = peer.getPublic4IKE(peer_public, sizeof peer_public);
        ASSERT_GT(peer_len, 0);
        ASSERT_TRUE(own.setPeerPublic(peer_public, static_cast<unsigned>(peer_len)));
        unsigned char offloaded[48], software[48];
        ASSERT_EQ(own.derive(), 1); // op 6
        int secret_len = own.getShared(offloaded, sizeof offloaded);
        ASSERT_EQ(secret_len, static_cast<int>(own.bits() / 8));
        {
            InSoftware here;
            // Deriving again with offload stopped overwrites the shared secret held in own, which
            // getShared then copies out for comparison.
            ASSERT_EQ(own.derive(), 1);
        }
        ASSERT_EQ(own.getShared(software, sizeof software), secret_len);
        EXPECT_EQ(hex(offloaded, secret_len), hex(software, secret_len));
    }

    // Each operation was answered by the daemon, and the connection stayed.
    const Bytes lines = read_file(log);
    const std::string served(lines.begin(), lines.end());
    // Only offloaded calls appear: op 5 for both verifies and op 6 once per group.
    EXPECT_EQ(served, "op 1\nop 2\nop 3\nop 0\nop 4\nop 5\nop 5\nop 6\nop 6\n");
    EXPECT_EQ(viru__state(), VIRU_STATE_CONNECTED);
    // The last response reported a full random pool of 4096 bytes.
    EXPECT_EQ(viru__random_level(), 4096u);
}
