// Key files for the PKCS#12 tests: certificates and files that the openssl
// tool makes from the build's test keys, and what the tool reads back from
// files written here.
#pragma once

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/openssl_ca.h"
#include "support/test_keys.h"
#include "support/text_file.h"
#include "support/tool_files.h"
#include "trust/p12/fwPKCS12.h"
#include "trust/p12/internal/p12_contents.h"

// The byte strings in order, for comparing sets of them.
inline std::vector<Bytes> sorted(std::vector<Bytes> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The bytes of a buffer, and of a certificate's DER.
inline Bytes bytes_of(const hvBinBuf &buf)
{
    return Bytes(buf.Data(), buf.Data() + buf.Len());
}
inline Bytes der_of(const fwCert *cert)
{
    return Bytes(cert->GetBuf(), cert->GetBuf() + cert->BufLen());
}

// A key's public or private DER of the library's forms.
inline Bytes key_der(fwPubKey *key, fwPK_Format format)
{
    int len = key->Export(format, nullptr, 0);
    if (len <= 0)
        return {};
    Bytes der(static_cast<size_t>(len));
    key->Export(format, der.data(), len);
    return der;
}

// The same forms of a key of the TLS library: PKCS#1 or the EC point.
inline Bytes evp_public_der(EVP_PKEY *key)
{
    unsigned char *der = nullptr;
    int len = i2d_PublicKey(key, &der);
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    return out;
}

// The public form of a PEM key file.
inline Bytes pem_key_public_der(const std::string &path)
{
    PkeyPtr key = read_key(path);
    return key ? evp_public_der(key.get()) : Bytes();
}

// What a PEM text holds: certificates (DER) and the public form of each
// private key.
struct PemItems {
    std::vector<Bytes> certs;
    std::vector<Bytes> keys;
};
inline PemItems pem_items(const std::string &text)
{
    PemItems items;
    BIO *bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    STACK_OF(X509_INFO) *infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO *info = sk_X509_INFO_value(infos, i);
        if (info->x509) {
            unsigned char *der = nullptr;
            int len = i2d_X509(info->x509, &der);
            items.certs.emplace_back(der, der + len);
            OPENSSL_free(der);
        }
        if (info->x_pkey && info->x_pkey->dec_pkey)
            items.keys.push_back(evp_public_der(info->x_pkey->dec_pkey));
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    BIO_free(bio);
    return items;
}

// Certificates and PKCS#12 files made by the openssl tool in a directory of
// their own. Passwords reach the tool through files, so any byte can be in
// one.
class ToolP12 {
public:
    ToolP12()
    {
        config_ = dir_.write("req.cnf", "[req]\ndistinguished_name = dn\n[dn]\n[ca]\nbasicConstraints = "
                                        "critical,CA:TRUE\n");
    }

    // A self-signed CA certificate of the key file; the PEM file's path.
    std::string root(const std::string &name, const std::string &key, const std::string &subject)
    {
        std::string out = dir_.file(name + ".pem");
        CommandResult r = run("openssl req -x509 -new -config " + config_ + " -extensions ca -key " + key +
                              " -subj '" + subject + "' -days 2 -out " + out + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return out;
    }

    // The DER of a PEM certificate file.
    Bytes der(const std::string &pem) { return tool_bytes("x509 -in " + pem + " -outform DER"); }

    // A file of the password's bytes for -passin/-passout file:.
    std::string password_file(const std::string &password)
    {
        return dir_.write("pass" + std::to_string(++files_), password + "\n");
    }

    // A PKCS#12 file exported by the tool from the key, its certificate and
    // further certificates, with the extra arguments; its bytes.
    Bytes export_p12(const std::string &key, const std::string &cert,
                     const std::vector<std::string> &more_certs, const std::string &password,
                     const std::string &args)
    {
        std::string chain;
        for (const std::string &pem : more_certs)
            chain += read_text_file(pem);
        std::string chain_file = dir_.write("chain.pem", chain);
        std::string out = dir_.file("export.p12");
        CommandResult r = run("openssl pkcs12 -export -inkey " + key + " -in " + cert +
                              (more_certs.empty() ? "" : " -certfile " + chain_file) + " -passout file:" +
                              password_file(password) + " " + args + " -out " + out + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(out);
    }

    // What "openssl pkcs12 -info -legacy" shows of a PKCS#12 file with the
    // password: its status and the certificates and keys it printed.
    PemItems info(const Bytes &p12, const std::string &password, int *status)
    {
        std::string in = write_file(dir_, "info.p12", p12);
        CommandResult r = run("openssl pkcs12 -info -legacy -nodes -in " + in +
                              " -passin file:" + password_file(password) + " 2>/dev/null");
        *status = r.status;
        return pem_items(r.out);
    }

    const TempDir &dir() const { return dir_; }

private:
    TempDir dir_;
    std::string config_;
    int files_ = 0;
};

// The library's key of a PEM key file, through its PrivateKeyInfo.
inline fwPubKey *load_key(const std::string &path)
{
    Bytes der = tool_bytes("pkcs8 -topk8 -nocrypt -in " + path + " -outform DER");
    const unsigned char *p = der.data();
    PKCS8_PRIV_KEY_INFO *info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
    fwPubKey *key = info ? fwPubKeyfromPKCS8(info) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(info);
    return key;
}

// A certificate of DER bytes, with one reference for the caller. (Not
// cert_of: the holder tests name a function of the same binary so.)
inline fwCert *new_cert(const Bytes &der)
{
    return new fwCert(der.data(), static_cast<unsigned>(der.size()));
}

// A root CA and an intermediate CA below it, each in a directory of its
// own, and the tool for the files a suite makes from their certificates.
struct ToolCas {
    TempDir root_dir, inter_dir;
    OpensslCa root{root_dir, "/O=Fjordvik/CN=Fjordvik Root", test_key("rsa2048")};
    OpensslCa inter{inter_dir, "/O=Fjordvik/CN=Fjordvik Issuing", test_key("rsa1024"), root};
    ToolP12 tool;
};

// A test suite with a root and an intermediate CA of its own.
class ToolCaSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ca = new ToolCas; }
    static void TearDownTestSuite()
    {
        delete ca;
        ca = nullptr;
    }

    inline static ToolCas *ca = nullptr;
};
