// A small PKI that the openssl tool makes once per test process: an RSA
// root, P-256 and P-384 intermediates, a leaf with most extensions, and
// certificates of key kinds the library refuses.
#pragma once

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "cert/tool_certs.h"
#include "cert/x509/fwCert.h"

// Construction order matters: the root and its PEM come first, because the P-256 and P-384
// certificates take root_pem and the root's rsa2048 key as their issuer. p256_pem must exist
// before the leaf names it, and the DSA parameter file must be written before the DSA key is
// generated from it.
struct Pki {
    ToolCerts tool;
    // These hold what tool.pem_file returns for the root and P-256 certificates; they are kept
    // because later issued and from_ca calls take them as the issuing certificate.
    std::string root_pem, p256_pem;
    Bytes root, p256, p384, p521, leaf, dsa, ed25519, brainpool;

    Pki()
    {
        root = tool.self_signed(test_key("rsa2048"), "/CN=Test Root/O=Example",
                                {"basicConstraints=critical,CA:TRUE", "keyUsage=keyCertSign,cRLSign"},
                                "-set_serial 1000 -sha256");
        root_pem = tool.pem_file("root", root);
        // The issuer key passed here must be the key the root was made with, test_key("rsa2048");
        // pathlen:0 lets this CA sign only end-entity certificates.
        p256 = tool.issued(
            test_key("ec"), "/CN=Test P-256 CA/O=Example", root_pem, test_key("rsa2048"),
            {"basicConstraints = critical,CA:TRUE,pathlen:0", "keyUsage = keyCertSign,cRLSign"}, "0x1000");
        p256_pem = tool.pem_file("p256", p256);
        p384 = tool.issued(test_key("p384"), "/CN=Test P-384 CA/O=Example", root_pem, test_key("rsa2048"),
                           {"basicConstraints = critical,CA:TRUE"}, "0x1001");
        // Self-signed with no extensions and a SHA-512 signature, outside the root's chain.
        p521 = tool.self_signed(test_key("p521"), "/CN=Test P-521", {}, "-set_serial 7 -sha512");
        // An RSA 1024 leaf under the EC P-256 CA, signed with that CA's test_key("ec"), with a
        // fixed validity window given as two UTCTime values.
        leaf = tool.from_ca(test_key("rsa1024"), "/CN=leaf.example.test", p256_pem, test_key("ec"),
                            {"keyUsage = digitalSignature", "extendedKeyUsage = clientAuth",
                             "subjectAltName = DNS:leaf.example.test,IP:192.0.2.7",
                             "crlDistributionPoints = "
                             "URI:http://crl.example.test/p256.crl,URI:ftp://crl.example.test/p256.crl",
                             "authorityInfoAccess = caIssuers;URI:http://ca.example.test/p256.crt",
                             "1.3.6.1.4.1.32473.3.1.1 = DER:0c06756e69742d37",
                             "1.2.3.4.5 = critical,DER:0500", "subjectKeyIdentifier = hash"},
                            "80000000", "300101000000Z", "310101000000Z");
        tool_run_cached("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out " +
                        tool.dir().file("dsa.params") + " 2>&1");
        dsa = self_signed_new_key("dsa", "-paramfile " + tool.dir().file("dsa.params"));
        ed25519 = self_signed_new_key("ed25519", "-algorithm ED25519");
        brainpool =
            self_signed_new_key("brainpool", "-algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP256r1");
    }

    static const Pki &get()
    {
        // Built on the first call only; the function-local static is initialized once even with
        // concurrent callers, and the object is never deleted, so references returned by get stay
        // valid until the process exits.
        static const Pki *pki = new Pki;
        return *pki;
    }

private:
    Bytes self_signed_new_key(const std::string &name, const std::string &genpkey)
    {
        std::string key = tool.dir().file(name + ".key");
        CommandResult r = tool_run_cached("openssl genpkey " + genpkey + " -out " + key + " 2>&1");
        // EXPECT_EQ does not stop the test, so a failed genpkey is recorded and the certificate is
        // still attempted from the key path.
        EXPECT_EQ(r.status, 0) << r.out;
        return tool.self_signed(key, "/CN=" + name);
    }
};

// Local time is UTC while it lives, so that printouts are the same anywhere.
class UtcZone {
public:
    UtcZone()
    {
        const char *tz = getenv("TZ");
        // had_ is kept apart from saved_ so that a TZ that was unset is unset again rather than
        // set to an empty string.
        had_ = tz != nullptr;
        if (had_)
            saved_ = tz;
        setenv("TZ", "UTC", 1);
        // tzset makes the C library reread TZ; without it, localtime could keep using the previous
        // zone.
        tzset();
    }
    ~UtcZone()
    {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    std::string saved_;
};

struct CertFree {
    void operator()(fwCert *cert) const { fwCert_Free(cert); }
};
using CertPtr = std::unique_ptr<fwCert, CertFree>;

// The certificate of the DER as the library reads it, refused or not.
inline CertPtr decode_cert(const Bytes &der)
{
    return CertPtr(new fwCert(der.data(), static_cast<unsigned>(der.size())));
}

// The certificate of the DER, which must decode.
inline CertPtr cert_of(const Bytes &der)
{
    CertPtr cert = decode_cert(der);
    // The check is non-fatal, so a certificate that failed to decode is still returned and the
    // library's error text appears in the failure.
    EXPECT_TRUE(cert->OK()) << cert->Error().getstr();
    return cert;
}
