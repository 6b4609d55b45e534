// Certificates and revocation lists that the openssl tool makes from the
// build's test keys, in a directory of their own, and an owner of the TLS
// library's certificates. What the tool made is shared with the other
// processes of a ctest run (support/tool_cache.h).
#pragma once

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto/util/ossl_owner.h"
#include "support/test_keys.h"
#include "support/tool_cache.h"
#include "support/tool_files.h"

using X509Ptr = OsslPtr<X509>;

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
        return tool_cached(
            tool_cache_key({"self_signed", tool_cache_file(key), subject, addext(exts), more}), [&] {
                std::string path = dir_.file("self.der");
                CommandResult r =
                    run("openssl req -x509 -new -config " + config_ + " -key " + key + " -subj '" + subject +
                        "' -days 1 " + addext(exts) + more + " -outform DER -out " + path + " 2>&1");
                EXPECT_EQ(r.status, 0) << r.out;
                return read_file(path);
            });
    }

    // A certificate for the key file, issued by issuer_key with the
    // certificate issuer_cert (PEM), with the extensions as openssl config
    // lines ("keyUsage = ..."); its DER.
    Bytes issued(const std::string &key, const std::string &subject, const std::string &issuer_cert,
                 const std::string &issuer_key, const std::vector<std::string> &ext_lines = {},
                 const std::string &serial = "0x1000", const std::string &more = "")
    {
        std::string text = "[ext]\n";
        for (const std::string &line : ext_lines)
            text += line + "\n";
        return tool_cached(
            tool_cache_key({"issued", tool_cache_file(key), subject, tool_cache_file(issuer_cert),
                            tool_cache_file(issuer_key), text, serial, more}),
            [&] {
                std::string csr = dir_.file("issued.csr");
                std::string out = dir_.file("issued.der");
                std::string extfile = dir_.write("issued.ext", text);
                CommandResult r =
                    run("openssl req -new -config " + config_ + " -key " + key + " -subj '" + subject +
                        "' -out " + csr + " 2>&1 && openssl x509 -req -in " + csr + " -CA " + issuer_cert +
                        " -CAkey " + issuer_key + " -set_serial " + serial + " -days 2 -extfile " + extfile +
                        " -extensions ext " + more + " -outform DER -out " + out + " 2>&1");
                EXPECT_EQ(r.status, 0) << r.out;
                return read_file(out);
            });
    }

    // A certificate for the key file issued through "openssl ca" by the CA
    // certificate and key files, with fixed dates (YYMMDDHHMMSSZ), the
    // serial in hex and the extensions as config lines; its DER.
    Bytes from_ca(const std::string &key, const std::string &subject, const std::string &ca_cert,
                  const std::string &ca_key, const std::vector<std::string> &ext_lines,
                  const std::string &serial, const std::string &start, const std::string &end)
    {
        std::string lines;
        for (const std::string &line : ext_lines)
            lines += line + "\n";
        return tool_cached(tool_cache_key({"from_ca", tool_cache_file(key), subject, tool_cache_file(ca_cert),
                                           tool_cache_file(ca_key), lines, serial, start, end}),
                           [&] {
                               std::string csr = dir_.file("ca_req.csr");
                               std::string out = dir_.file("ca_issued.pem");
                               CommandResult r = run("openssl req -new -config " + config_ + " -key " + key +
                                                     " -subj '" + subject + "' -out " + csr + " 2>&1");
                               EXPECT_EQ(r.status, 0) << r.out;
                               dir_.write("serial", serial + "\n");
                               r = run("openssl ca -batch -notext -config " + ca_config(ext_lines) +
                                       " -cert " + ca_cert + " -keyfile " + ca_key + " -in " + csr +
                                       " -startdate " + start + " -enddate " + end +
                                       " -extensions ext -out " + out + " 2>&1");
                               EXPECT_EQ(r.status, 0) << r.out;
                               return tool_bytes("x509 -in " + out + " -outform DER");
                           });
    }

    // A CRL of the CA through "openssl ca -gencrl" with the revoked serials
    // (hex) and revocation times (YYMMDDHHMMSSZ), the CRL extensions as
    // config lines and fixed update times; its DER.
    Bytes crl(const std::string &ca_cert, const std::string &ca_key,
              const std::vector<std::pair<std::string, std::string>> &revoked,
              const std::vector<std::string> &crl_ext, const std::string &last, const std::string &next)
    {
        std::string index, lines;
        for (const auto &[serial, when] : revoked)
            index += "R\t301231000000Z\t" + when + "\t" + serial + "\tunknown\t/CN=revoked " + serial + "\n";
        for (const std::string &line : crl_ext)
            lines += line + "\n";
        return tool_cached(tool_cache_key({"crl", tool_cache_file(ca_cert), tool_cache_file(ca_key), index,
                                           lines, last, next}),
                           [&] {
                               std::string out = dir_.file("crl.pem");
                               CommandResult r =
                                   run("openssl ca -gencrl -config " + ca_config({}, crl_ext, index) +
                                       " -cert " + ca_cert + " -keyfile " + ca_key + " -crl_lastupdate " +
                                       last + " -crl_nextupdate " + next + " -out " + out + " 2>&1");
                               EXPECT_EQ(r.status, 0) << r.out;
                               return tool_bytes("crl -in " + out + " -outform DER");
                           });
    }

    // The PEM file of a DER certificate, for the tool to read.
    std::string pem_file(const std::string &name, const Bytes &der)
    {
        std::string path = write_file(dir_, name + ".der", der);
        const std::string pem = dir_.file(name + ".pem");
        write_file(dir_, name + ".pem",
                   tool_cached(tool_cache_key({"pem_file", std::string(der.begin(), der.end())}), [&] {
                       CommandResult r =
                           run("openssl x509 -inform DER -in " + path + " -out " + pem + " 2>&1");
                       EXPECT_EQ(r.status, 0) << r.out;
                       return read_file(pem);
                   }));
        return pem;
    }

    const TempDir &dir() const { return dir_; }

private:
    std::string ca_config(const std::vector<std::string> &ext_lines,
                          const std::vector<std::string> &crl_ext = {}, const std::string &index = "")
    {
        dir_.write("index.txt", index);
        std::string text =
            "[ca]\ndefault_ca = ca_section\n[ca_section]\ndatabase = " + dir_.file("index.txt") +
            "\nnew_certs_dir = " + dir_.path() + "\nserial = " + dir_.file("serial") +
            "\ndefault_md = sha256\npolicy = policy\nunique_subject = no\n" +
            (crl_ext.empty() ? "" : "crl_extensions = crl_ext\n") + "[policy]\ncommonName = supplied\n" +
            "[ext]\n";
        for (const std::string &line : ext_lines)
            text += line + "\n";
        text += "[crl_ext]\n";
        for (const std::string &line : crl_ext)
            text += line + "\n";
        return dir_.write("ca.cnf", text);
    }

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
