// Certificates and revocation lists that the openssl tool makes for the
// cert layer's tests, in a directory of their own.
#pragma once

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "support/tool_files.h"

// The test keys the build made, by file name ("rsa2048", "p384" ...).
inline std::string test_key(const std::string &name)
{
    return std::string(CERT_TEST_KEY_DIR) + "/" + name + ".pem";
}

struct X509Free {
    void operator()(X509 *cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

inline X509Ptr x509_of(const Bytes &der)
{
    const unsigned char *p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

class ToolCerts {
public:
    ToolCerts() { config_ = dir_.write("req.cnf", "[req]\ndistinguished_name = dn\n[dn]\n"); }

    // A self-signed certificate of the key file, with each extension given
    // as openssl's "-addext" text, and further req arguments; its DER.
    Bytes self_signed(const std::string &key, const std::string &subject,
                      const std::vector<std::string> &exts = {}, const std::string &more = "")
    {
        std::string path = dir_.file("self.der");
        CommandResult r =
            run("openssl req -x509 -new -config " + config_ + " -key " + key + " -subj '" + subject +
                "' -days 1 " + addext(exts) + more + " -outform DER -out " + path + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(path);
    }

    // A certificate for the key file, issued by issuer_key with the
    // certificate issuer_cert (PEM), with the extensions as openssl config
    // lines ("keyUsage = ..."); its DER.
    Bytes issued(const std::string &key, const std::string &subject, const std::string &issuer_cert,
                 const std::string &issuer_key, const std::vector<std::string> &ext_lines = {},
                 const std::string &serial = "0x1000", const std::string &more = "")
    {
        std::string csr = dir_.file("issued.csr");
        std::string out = dir_.file("issued.der");
        std::string text = "[ext]\n";
        for (const std::string &line : ext_lines)
            text += line + "\n";
        std::string extfile = dir_.write("issued.ext", text);
        CommandResult r =
            run("openssl req -new -config " + config_ + " -key " + key + " -subj '" + subject + "' -out " +
                csr + " 2>&1 && openssl x509 -req -in " + csr + " -CA " + issuer_cert + " -CAkey " +
                issuer_key + " -set_serial " + serial + " -days 2 -extfile " + extfile + " -extensions ext " +
                more + " -outform DER -out " + out + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(out);
    }

    // The PEM file of a DER certificate, for the tool to read.
    std::string pem_file(const std::string &name, const Bytes &der)
    {
        std::string path = write_file(dir_, name + ".der", der);
        CommandResult r =
            run("openssl x509 -inform DER -in " + path + " -out " + dir_.file(name + ".pem") + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return dir_.file(name + ".pem");
    }

    const TempDir &dir() const { return dir_; }

private:
    static std::string addext(const std::vector<std::string> &exts)
    {
        std::string args;
        for (const std::string &ext : exts)
            args += "-addext '" + ext + "' ";
        return args;
    }

    TempDir dir_;
    std::string config_;
};
