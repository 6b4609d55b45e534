// SIC certificate files for the sslca tests, made once per test process by
// the openssl tool from the build's test keys: an internal CA, a gateway's
// certificate issued through "openssl ca", and the gateway's PKCS#12 file
// under the password its SIC name gives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/sslca/internal/sslca_internal.h"
#include "auth/sslca/sslca_def.h"
#include "base/util/hvBinBuf.h"
#include "cert/dn/fwdn.h"
#include "cert/tool_certs.h"

// Owns a scheme's definitions: releases the creator's reference.
struct DefsFree {
    void operator()(SSLcaDef *defs) const { sic_sslca_Free(defs); }
};
using DefsPtr = std::unique_ptr<SSLcaDef, DefsFree>;

struct SicFiles {
    ToolCerts tool;
    std::string ca_pem, gw_pem;
    Bytes ca_der, gw_der;
    Bytes crl;            // the CA's list, revoking nothing, from 2026-12-01 to 2028-12-01
    std::string sic_name; // the gateway's subject in the library's DN text
    Bytes p12;            // under the password of sic_name
    // A second gateway of the same CA, for runs with two ends.
    std::string two_pem, two_name;
    Bytes two_p12; // under the password of two_name

    SicFiles()
    {
        const Bytes &ca = ca_der =
            tool.self_signed(test_key("rsa2048"), "/CN=Example Internal CA",
                             {"basicConstraints=critical,CA:TRUE", "keyUsage=keyCertSign,cRLSign"});
        ca_pem = tool.pem_file("ca", ca);
        gw_der = tool.from_ca(test_key("rsa1024"), "/CN=gw-one.example.test", ca_pem, test_key("rsa2048"),
                              {"keyUsage = digitalSignature,keyEncipherment"}, "2A", "250101000000Z",
                              "351231235959Z");
        gw_pem = tool.pem_file("gw", gw_der);
        crl = tool.crl(ca_pem, test_key("rsa2048"), {}, {}, "261201000000Z", "281201000000Z");
        sic_name = fwDN("CN=gw-one.example.test").GetStr();
        p12 = export_p12(password_for(sic_name));
        two_pem = tool.pem_file("two", tool.from_ca(test_key("rsa2048"), "/CN=gw-two.example.test", ca_pem,
                                                    test_key("rsa2048"),
                                                    {"keyUsage = digitalSignature,keyEncipherment"}, "2B",
                                                    "250101000000Z", "351231235959Z"));
        two_name = fwDN("CN=gw-two.example.test").GetStr();
        two_p12 = export_p12(password_for(two_name), two_pem, test_key("rsa2048"));
    }

    // The file's password for the name and suffix.
    static std::string password_for(const std::string &name, const char *suffix = "")
    {
        hvBinBuf password;
        EXPECT_EQ(sslca_sic_file_password(name.c_str(), suffix, password), 0);
        return reinterpret_cast<const char *>(password.Data());
    }

    // The gateway's key, certificate and the CA as a PKCS#12 file of the
    // tool under the password.
    Bytes export_p12(const std::string &password)
    {
        return export_p12(password, gw_pem, test_key("rsa1024"));
    }
    Bytes export_p12(const std::string &password, const std::string &cert_pem, const std::string &key)
    {
        return tool_cached(tool_cache_key({"sic_p12", tool_cache_file(key), tool_cache_file(cert_pem),
                                           tool_cache_file(ca_pem), password}),
                           [&] {
                               const std::string out = tool.dir().file("gw.p12");
                               CommandResult r =
                                   run("openssl pkcs12 -export -inkey " + key + " -in " + cert_pem +
                                       " -certfile " + ca_pem + " -passout pass:" + password +
                                       " -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES "
                                       "-macalg sha1 -out " +
                                       out + " 2>&1");
                               EXPECT_EQ(r.status, 0) << r.out;
                               return read_file(out);
                           });
    }

    static const SicFiles &get()
    {
        static SicFiles *files = new SicFiles;
        return *files;
    }
};
