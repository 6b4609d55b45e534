// A certificate authority of the openssl tool's "ca" command in a test's
// directory: it issues certificates of key files a test has, and the
// certificate of a CA below it, so that tests can build chains of several
// levels; it revokes them and keeps its revocation list in the form the
// library reads (DER). SIC identities' PKCS#12 files come from
// OpensslSicCa (openssl_sic_ca.h), which adds them on top.
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "support/tool_cache.h"

class OpensslCa {
public:
    // A root CA: its own subject in the tool's form ("/O=../CN=.."), and
    // the key file it signs with, or "" for a new RSA key of its own.
    explicit OpensslCa(const TempDir &dir,
                       const std::string &subject = "/O=Tarnwick-Test/CN=Tarnwick-Test-CA",
                       const std::string &key = "")
        : dir_(dir), key_(key.empty() ? dir.file("ca.key") : key)
    {
        WriteConfig();
        if (key.empty())
            NewKey(key_);
        Expect("openssl req -x509 -key " + key_ + " -out " + CertPem() + " -subj '" + subject + "' -days 30");
        MakeCrl();
    }

    // A CA below issuer, which issues its certificate, of the key file.
    OpensslCa(const TempDir &dir, const std::string &subject, const std::string &key, OpensslCa &issuer)
        : dir_(dir), key_(key)
    {
        WriteConfig();
        issuer.Sign(dir_.file("ca"), key_, subject, "ca_ext");
        MakeCrl();
    }

    // Issues a certificate that is no CA's to the key file, with the
    // subject; the PEM file's path.
    std::string IssueCert(const std::string &file, const std::string &key, const std::string &subject)
    {
        return Sign(dir_.file(file), key, subject, "ee_ext");
    }

    // The CA's certificate, PEM.
    std::string CertPem() const { return dir_.file("ca.pem"); }

    // Revokes the certificate issued to file and writes the list anew.
    void Revoke(const std::string &file)
    {
        Expect("openssl ca -batch -config " + dir_.file("ca.cnf") + " -revoke " + dir_.file(file + ".pem"));
        MakeCrl();
    }

    // The CA's current revocation list, DER.
    std::string Crl() const { return dir_.file("ca.crl"); }

    // The CA certificate's SHA-1 fingerprint as the tool prints it
    // (colon-separated upper-case pairs).
    std::string CaSha1() const
    {
        const std::string command = "openssl x509 -noout -fingerprint -sha1 -in " + CertPem();
        const CommandResult r = run(command + " 2>&1");
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
        const size_t equals = r.out.find('=');
        const size_t end = r.out.find('\n');
        return equals == std::string::npos ? "" : r.out.substr(equals + 1, end - equals - 1);
    }

protected:
    // Makes a new RSA key file.
    static void NewKey(const std::string &key)
    {
        Expect("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + key);
    }

    // Signs a request of the key file with the subject, under the config's
    // extensions section ("" for none), into base.pem; that path.
    std::string Sign(const std::string &base, const std::string &key, const std::string &subject,
                     const std::string &extensions)
    {
        const std::string csr = base + ".csr", pem = base + ".pem";
        Expect("openssl req -new -key " + key + " -out " + csr + " -subj '" + subject + "'");
        Expect("openssl ca -batch -notext -config " + dir_.file("ca.cnf") +
               (extensions.empty() ? "" : " -extensions " + extensions) + " -in " + csr + " -out " + pem);
        return pem;
    }

    // Runs the tool, replayed from the test run's cache where another
    // process ran it on the same files (support/tool_cache.h).
    static void Expect(const std::string &command)
    {
        const CommandResult r = tool_run_cached(command + " 2>&1");
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
    }

    const TempDir &dir_;

private:
    void WriteConfig()
    {
        dir_.write("index.txt", "");
        dir_.write("serial", "10\n");
        dir_.write("crlnumber", "01\n");
        dir_.write("ca.cnf", "[ca]\ndefault_ca = test\n[test]\ndatabase = " + dir_.file("index.txt") +
                                 "\nnew_certs_dir = " + dir_.path() + "\ncertificate = " + CertPem() +
                                 "\nprivate_key = " + key_ + "\nserial = " + dir_.file("serial") +
                                 "\ncrlnumber = " + dir_.file("crlnumber") +
                                 "\ndefault_md = sha256\ndefault_days = 30\ndefault_crl_days = 30\n"
                                 "policy = any\nunique_subject = no\npreserve = yes\n"
                                 // The tool writes a subject's RDNs in the policy's
                                 // order, not the request's: organizationName first,
                                 // as in "/O=../CN=..", whose SIC name "CN=..,O=.."
                                 // names the last RDN first.
                                 "[any]\norganizationName = optional\ncommonName = supplied\n"
                                 // Certificates of key files a test has say whether
                                 // they are a CA's; those of SIC identities carry no
                                 // extensions.
                                 "[ca_ext]\nbasicConstraints = critical,CA:TRUE\n"
                                 "[ee_ext]\nbasicConstraints = CA:FALSE\n");
    }

    void MakeCrl()
    {
        Expect("openssl ca -batch -config " + dir_.file("ca.cnf") + " -gencrl -out " +
               dir_.file("ca.crl.pem"));
        Expect("openssl crl -in " + dir_.file("ca.crl.pem") + " -outform DER -out " + Crl());
    }

    const std::string key_;
};
