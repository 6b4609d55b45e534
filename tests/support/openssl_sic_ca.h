// The test certificate authority for SIC identities: it issues
// certificates whose subjects name SIC identities and exports each with its
// key as the PKCS#12 file the library opens with the password the
// identity's SIC name gives.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "auth/sslca/internal/sslca_internal.h"
#include "base/util/hvBinBuf.h"
#include "cert/dn/fwdn.h"
#include "support/openssl_ca.h"

class OpensslSicCa : public OpensslCa {
public:
    using OpensslCa::OpensslCa;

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

    // Issues a certificate with the subject to a new key, without a PKCS#12
    // file: the certificate's PEM path; the key is file.key (unencrypted PEM).
    std::string IssuePem(const std::string &file, const std::string &subject)
    {
        NewKey(dir_.file(file + ".key"));
        return Sign(dir_.file(file), dir_.file(file + ".key"), subject, "");
    }

    // Issues a certificate with the subject to an identity of the subject's
    // own SIC name.
    std::string Issue(const std::string &file, const std::string &subject)
    {
        return Issue(file, subject, SicName(subject));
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
};
