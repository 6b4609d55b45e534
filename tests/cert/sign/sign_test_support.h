// Keys and signed objects for the signing tests: the build's RSA keys as key
// objects, and certificates, CRLs and requests that the openssl tool makes
// and signs with them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <openssl/x509.h>

#include "cert/asn1/fwasn_value.h"
#include "cert/cert_test_support.h"
#include "crypto/rsa/hvSRSA.h"
#include "support/key_holder.h"
#include "support/test_keys.h"
#include "support/tool_files.h"

inline std::string key_file(int bits)
{
    return test_key("rsa" + std::to_string(bits));
}

// The DER of a SubjectPublicKeyInfo; empty when it gives none.
inline Bytes der_of(X509_PUBKEY *info)
{
    unsigned char *der = nullptr;
    int len = i2d_X509_PUBKEY(info, &der);
    Bytes bytes(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    return bytes;
}

// The build's RSA key of 1024 or 2048 bits as a key object, private or
// public only.
inline KeyPtr rsa_key(int bits, bool priv = true)
{
    Bytes der = tool_bytes("rsa -in " + key_file(bits) + (priv ? " -traditional" : " -RSAPublicKey_out") +
                           " -outform DER");
    return KeyPtr(new hvSRSA(priv ? FW_PK_FORMAT_PRIVATE_DER : FW_PK_FORMAT_PUBLIC_DER, der.data(),
                             static_cast<int>(der.size())));
}

// The CertificationRequestInfo of PKCS#10 as a value to sign.
class ReqInfo : public fwAsnValue<ReqInfo, X509_REQ_INFO> {
public:
    static constexpr const char *kTypeName = "ReqInfo";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(X509_REQ_INFO); }
    void PrintValue(fwAsnPrinter &, int) const override {}
};

// What the openssl tool makes with a key of the build, as DER.
class ToolObjects {
public:
    // A self-signed certificate over the digest ("sha256" ...).
    Bytes certificate(int bits, const std::string &digest)
    {
        std::string path = dir_.file("cert.der");
        CommandResult r = run("openssl req -x509 -new -key " + key_file(bits) + " -" + digest +
                              " -subj /CN=signer -days 1 -outform DER -out " + path + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(path);
    }
    // A request over the digest.
    Bytes request(int bits, const std::string &digest)
    {
        std::string path = dir_.file("req.der");
        CommandResult r = run("openssl req -new -key " + key_file(bits) + " -" + digest +
                              " -subj /CN=requester/O=site -outform DER -out " + path + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(path);
    }
    // An empty CRL issued by the key's self-signed certificate.
    Bytes crl(int bits, const std::string &digest)
    {
        std::string cert = dir_.file("ca.pem");
        CommandResult r = run("openssl req -x509 -new -key " + key_file(bits) +
                              " -subj /CN=ca -days 1 -out " + cert + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        dir_.write("index.txt", "");
        std::string config = dir_.write(
            "ca.cnf", "[ca]\ndefault_ca = ca_section\n[ca_section]\ndatabase = " + dir_.file("index.txt") +
                          "\ndefault_md = " + digest + "\ndefault_crl_days = 1\n");
        std::string pem = dir_.file("crl.pem");
        r = run("openssl ca -gencrl -config " + config + " -keyfile " + key_file(bits) + " -cert " + cert +
                " -out " + pem + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return tool_bytes("crl -in " + pem + " -outform DER");
    }
    const TempDir &dir() const { return dir_; }

private:
    TempDir dir_;
};
