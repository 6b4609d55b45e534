// A small PKI for the OCSP client's tests, made once per test process by
// the openssl tool: a root CA with three end-entity certificates, a
// delegated responder and an expired one, a certificate of the root without the OCSP purpose,
// a forged responder whose issuer only bears the root's name, and a
// self-signed responder. Replies come from "openssl ocsp" acting as the
// responder over an index in which 0x1001 is good, 0x1002 revoked and
// 0x1003 absent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trust/validate/trust_tool_certs.h"

#include "base/util/hvBinBuf.h"
#include "trust/ocsp/hvOcsp.h"

struct OcspPki {
    ToolCerts tool;
    std::string root_pem, index;
    Bytes root, good, revoked, unknown, delegated, expired, plain, fake_ca, forged, own;
    std::string delegated_pem, expired_pem, plain_pem, forged_pem, own_pem;

    OcspPki()
    {
        const std::string root_key = test_key("rsa2048");
        root = tool.self_signed(root_key, "/CN=Test OCSP Root/O=Example",
                                {"basicConstraints=critical,CA:TRUE", "keyUsage=keyCertSign,cRLSign"},
                                "-set_serial 1 -sha256");
        root_pem = tool.pem_file("root", root);
        good = tool.issued(test_key("rsa1024"), "/CN=good.example.test", root_pem, root_key, {}, "0x1001");
        revoked =
            tool.issued(test_key("rsa1024"), "/CN=revoked.example.test", root_pem, root_key, {}, "0x1002");
        unknown =
            tool.issued(test_key("rsa1024"), "/CN=unknown.example.test", root_pem, root_key, {}, "0x1003");
        delegated = tool.issued(test_key("ec"), "/CN=Test OCSP Responder", root_pem, root_key,
                                {"extendedKeyUsage = OCSPSigning"}, "0x2001");
        delegated_pem = tool.pem_file("delegated", delegated);
        expired = tool.from_ca(test_key("ec"), "/CN=Expired Responder", root_pem, root_key,
                               {"extendedKeyUsage = OCSPSigning"}, "2004", "200101000000Z", "210101000000Z");
        expired_pem = tool.pem_file("expired", expired);
        plain = tool.issued(test_key("ec"), "/CN=Plain Signer", root_pem, root_key,
                            {"extendedKeyUsage = clientAuth"}, "0x2002");
        plain_pem = tool.pem_file("plain", plain);
        // Another key under the root's own name: what it issues names the
        // root as issuer but does not verify with the root's key.
        fake_ca = tool.self_signed(test_key("rsa1024"), "/CN=Test OCSP Root/O=Example",
                                   {"basicConstraints=critical,CA:TRUE", "keyUsage=keyCertSign,cRLSign"},
                                   "-set_serial 1 -sha256");
        forged = tool.issued(test_key("ec"), "/CN=Forged Responder", tool.pem_file("fake_ca", fake_ca),
                             test_key("rsa1024"), {"extendedKeyUsage = OCSPSigning"}, "0x2003");
        forged_pem = tool.pem_file("forged", forged);
        own = tool.self_signed(test_key("ec"), "/CN=Own Responder", {"extendedKeyUsage=OCSPSigning"},
                               "-set_serial 9");
        own_pem = tool.pem_file("own", own);
        index = tool.dir().write("index.txt", "V\t301231000000Z\t\t1001\tunknown\t/CN=good.example.test\n"
                                              "R\t301231000000Z\t200101000000Z,keyCompromise\t1002\tunknown\t"
                                              "/CN=revoked.example.test\n");
    }

    static OcspPki &get()
    {
        static OcspPki *pki = new OcspPki;
        return *pki;
    }

    // The reply of "openssl ocsp" as the responder to a request, signed
    // with signer_pem and its key file, with further arguments.
    Bytes answer(const hvBinBuf &request, const std::string &signer_pem, const std::string &signer_key,
                 const std::string &more = "")
    {
        std::string req =
            write_file(tool.dir(), "req.der", Bytes(request.Data(), request.Data() + request.Len()));
        std::string resp = tool.dir().file("resp.der");
        CommandResult r =
            run("openssl ocsp -index " + index + " -CA " + root_pem + " -rsigner " + signer_pem + " -rkey " +
                signer_key + " -reqin " + req + " -respout " + resp + " -ndays 1 " + more + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(resp);
    }
};

// A request for a certificate of the root and the nonce it carries.
struct OcspRequest {
    hvBinBuf der;
    hvBinBuf *nonce = nullptr;

    OcspRequest(fwCert *cert, fwCert *issuer)
    {
        EXPECT_EQ(hvOcsp_createRequest(cert, issuer, 0, nullptr, &der, &nonce), 0);
    }
    ~OcspRequest() { delete nonce; }
    OcspRequest(const OcspRequest &) = delete;
    OcspRequest &operator=(const OcspRequest &) = delete;
};
