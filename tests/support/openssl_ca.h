// A certificate authority of the openssl tool's "ca" command in a test's
// directory: it issues certificates whose subjects name SIC identities,
// exports each with its key as the PKCS#12 file the library opens with the
// password the identity's SIC name gives, revokes them and keeps its
// revocation list in the form the library reads (DER). It also issues
// certificates of key files a test already has, and the certificate of a
// CA below it, so that tests can build chains of several levels.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "auth/sslca/internal/sslca_internal.h"
#include "base/util/hvBinBuf.h"
#include "cert/dn/fwdn.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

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

    // Issues a certificate with the subject and exports it with its key and
    // the CA's certificate to file.p12 (mode 0600) under the password
    // sicName gives; the file's path. A sicName other than the subject's
    // makes an identity whose certificate does not name it.
    std::string Issue(const std::string &file, const std::string &subject, const std::string &sicName)
    {
        const std::string key = dir_.file(file + ".key"), p12 = dir_.file(file + ".p12");
        NewKey(key);
        const std::string pem = Sign(dir_.file(file), key, subject, "");
        Expect("openssl pkcs12 -export -inkey " + key + " -in " + pem + " -certfile " + CertPem() +
               " -passout pass:" + Password(sicName) +
               " -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -out " + p12);
        chmod(p12.c_str(), 0600);
        return p12;
    }

    // Issues a certificate with the subject to an identity of the subject's
    // own SIC name.
    std::string Issue(const std::string &file, const std::string &subject)
    {
        return Issue(file, subject, SicName(subject));
    }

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

    // The SIC name the library reads from a certificate with the subject
    // in the tool's form: its RDNs last first, as a DN text.
    static std::string SicName(const std::string &subject)
    {
        std::string dn;
        for (size_t end = subject.size(), at; end > 0 && (at = subject.rfind('/', end - 1)) != subject.npos;
             end = at)
            dn += (dn.empty() ? "" : ",") + subject.substr(at + 1, end - at - 1);
        return fwDN(dn.c_str()).GetStr();
    }

    // The PKCS#12 password the SIC name gives. Deriving it sets up the
    // library's product directory in this process, which names it in FWDIR;
    // the variable is put back as it was, so that the programs a test
    // starts afterwards find their own product directory.
    static std::string Password(const std::string &sicName)
    {
        const char *before = getenv("FWDIR");
        const std::string saved = before ? before : "";
        hvBinBuf password;
        EXPECT_EQ(sslca_sic_file_password(sicName.c_str(), "", password), 0) << sicName;
        if (before)
            setenv("FWDIR", saved.c_str(), 1);
        else
            unsetenv("FWDIR");
        return reinterpret_cast<const char *>(password.Data());
    }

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

    void MakeCrl()
    {
        Expect("openssl ca -batch -config " + dir_.file("ca.cnf") + " -gencrl -out " +
               dir_.file("ca.crl.pem"));
        Expect("openssl crl -in " + dir_.file("ca.crl.pem") + " -outform DER -out " + Crl());
    }

    static void Expect(const std::string &command)
    {
        const CommandResult r = run(command + " 2>&1");
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
    }

    const TempDir &dir_;
    const std::string key_;
};
