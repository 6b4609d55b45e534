// A CA run by the openssl tool's "ca" command in a directory, for tests
// that run programs with certified identities as a user would: per
// identity a key, a certificate of the CA whose subject the test chooses
// and a PKCS#12 file under the password the identity's SIC name gives;
// the CA's revocation list as the library reads it (DER).
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <string>

#include "auth/sslca/internal/sslca_internal.h"
#include "base/util/hvBinBuf.h"
#include "cert/dn/fwdn.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

class ToolCa {
public:
    // The CA's own subject in the tool's form ("/O=../CN=..").
    ToolCa(const TempDir &dir, const std::string &subject) : dir_(dir)
    {
        dir_.write("index.txt", "");
        dir_.write("serial", "10\n");
        dir_.write("crlnumber", "01\n");
        dir_.write("ca.cnf",
                   "[ca]\ndefault_ca = test\n[test]\ndatabase = " + dir_.file("index.txt") +
                       "\nnew_certs_dir = " + dir_.path() + "\ncertificate = " + dir_.file("ca.pem") +
                       "\nprivate_key = " + dir_.file("ca.key") + "\nserial = " + dir_.file("serial") +
                       "\ncrlnumber = " + dir_.file("crlnumber") +
                       "\ndefault_md = sha256\ndefault_days = 30\ndefault_crl_days = 30\n"
                       "policy = any\nunique_subject = no\npreserve = yes\n"
                       // The tool issues a subject's RDNs in the policy's
                       // order whatever the request's, so the policy lists
                       // them as a subject "/O=../CN=.." has them: the SIC
                       // name "CN=..,O=.." names the last RDN first.
                       "[any]\norganizationName = optional\ncommonName = supplied\n");
        Expect("req -x509 -newkey rsa:2048 -nodes -keyout " + dir_.file("ca.key") + " -out " +
               dir_.file("ca.pem") + " -subj " + subject + " -days 30");
        MakeCrl();
    }

    // Issues a certificate with the subject ("/O=../CN=..") to the identity
    // file (file.p12), its password derived from the SIC name of the
    // subject; the file's path, mode 0600.
    std::string Issue(const std::string &file, const std::string &subject)
    {
        const std::string key = dir_.file(file + ".key"), csr = dir_.file(file + ".csr"),
                          pem = dir_.file(file + ".pem"), p12 = dir_.file(file + ".p12");
        Expect("req -new -newkey rsa:2048 -nodes -keyout " + key + " -out " + csr + " -subj " + subject);
        Expect("ca -batch -notext -config " + dir_.file("ca.cnf") + " -in " + csr + " -out " + pem);
        Expect("pkcs12 -export -inkey " + key + " -in " + pem + " -certfile " + dir_.file("ca.pem") +
               " -passout pass:" + Password(SicName(subject)) +
               " -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -out " + p12);
        chmod(p12.c_str(), 0600);
        return p12;
    }

    // The CA's current revocation list, DER.
    std::string Crl() const { return dir_.file("ca.crl"); }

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

    // The password of the PKCS#12 file of an identity of the SIC name.
    static std::string Password(const std::string &sicName)
    {
        hvBinBuf password;
        EXPECT_EQ(sslca_sic_file_password(sicName.c_str(), "", password), 0) << sicName;
        return reinterpret_cast<const char *>(password.Data());
    }

private:
    void MakeCrl()
    {
        Expect("ca -batch -config " + dir_.file("ca.cnf") + " -gencrl -out " + dir_.file("ca.crl.pem"));
        Expect("crl -in " + dir_.file("ca.crl.pem") + " -outform DER -out " + Crl());
    }

    static void Expect(const std::string &arguments)
    {
        const CommandResult r = run("openssl " + arguments + " 2>&1");
        EXPECT_EQ(r.status, 0) << "openssl " << arguments << "\n" << r.out;
    }

    const TempDir &dir_;
};
