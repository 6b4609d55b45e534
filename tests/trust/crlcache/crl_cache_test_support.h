// A small PKI for the CRL cache's tests: a root CA made once by the openssl
// tool, a leaf and a CA certificate it issued, and CRLs of the root signed
// in memory with any update times. Each test runs at a fixed moment of the
// validation clock (which the memory caches follow too), in UTC, with the
// settings, caches and generation poll of its thread put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// First: it names the key directory the cert layer's helpers read.
#include "trust/validate/trust_tool_certs.h"

#include "base/container/internal/cache_clock.h"
#include "cert/crl/crl_test_support.h"
#include "cert/crl/fwCRL_Encoder.h"
#include "cert/ext/ext_test_support.h"
#include "cert/sign/sign_test_support.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/crlcache/internal/crl_cache_int.h"
#include "trust/validate/validate_clock.h"

// 1 January 2030: every test starts here.
constexpr long kNow = 1893456000;
constexpr char kLeafPoint[] = "http://crl.example.test/root.crl";
constexpr char kRootName[] = "CN=Cache Root,O=Example";

struct CachePki {
    ToolCerts tool;
    std::string root_pem;
    CertPtr root, leaf, ca;
    KeyPtr root_key = rsa_key(2048);
    KeyPtr other_key = rsa_key(1024);

    CachePki()
    {
        Bytes root_der = tool.self_signed(
            test_key("rsa2048"), "/O=Example/CN=Cache Root",
            {"basicConstraints=critical,CA:TRUE", "keyUsage=keyCertSign,cRLSign"}, "-set_serial 1 -sha256");
        root_pem = tool.pem_file("root", root_der);
        root = cert_of(root_der);
        leaf =
            cert_of(tool.issued(test_key("rsa1024"), "/CN=leaf.example.test", root_pem, test_key("rsa2048"),
                                {"crlDistributionPoints = URI:" + std::string(kLeafPoint)}, "0x10"));
        ca = cert_of(tool.issued(
            test_key("ec"), "/CN=Cache Sub CA", root_pem, test_key("rsa2048"),
            {"basicConstraints = critical,CA:TRUE", "crlDistributionPoints = URI:" + std::string(kLeafPoint)},
            "0x11"));
    }

    static CachePki &get()
    {
        static CachePki *pki = new CachePki;
        return *pki;
    }
};

// What a CRL of the root looks like: its update times (a nextUpdate of 0
// for none), the names and kind of its issuing distribution point (none
// when both are left out), and whether a stranger's key signs it.
struct CrlShape {
    long this_update = kNow - 3600;
    long next_update = kNow + 3600;
    std::vector<std::string> points = {};
    fwCRL_contents kind = fwCRL_ALL;
    bool forged = false;
};

inline CrlPtr root_crl(const CrlShape &shape)
{
    CachePki &pki = CachePki::get();
    auto *enc = new fwCRL_Encoder(4);
    enc->SetIssuer(*pki.root->Subject());
    enc->SetThisUpdate(shape.this_update);
    enc->SetNextUpdate(shape.next_update);
    if (!shape.points.empty() || shape.kind != fwCRL_ALL) {
        fwGeneralNames names;
        for (const std::string &point : shape.points) {
            fwGeneralName uri(fwGN_URI, point.c_str(), static_cast<int>(point.size()));
            names.Add(&uri);
        }
        enc->AddExtension(oid_of("2.5.29.28"), 1, new fwIssuingDP(shape.kind, &names));
    }
    hvBinBuf der;
    EXPECT_EQ(enc->SignCRL(shape.forged ? *pki.other_key : *pki.root_key, FW_MD_SHA256, der), 0);
    fwFreeCRL(enc);
    CrlPtr crl = crl_of(Bytes(der.Data(), der.Data() + der.Len()));
    EXPECT_TRUE(crl->OK());
    return crl;
}

inline fwGeneralName uri_name(const std::string &text)
{
    return fwGeneralName(fwGN_URI, text.c_str(), static_cast<int>(text.size()));
}

class CrlCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        CachePki::get();
        now = kNow;
        fwValidate_SetTimeSource([] { return now; });
        Cache__SetTimeSource([] { return static_cast<int64_t>(now); });
        fwCRLCache_Flush();
        memset(fwCRLCache__generation_state(), 0, sizeof(fwCRLCache__generation));
        // Counters left by another test in this process would change what
        // a test reads or prints.
        *fwCRLCache__stats() = fwCRLCache_stats{};
    }
    void TearDown() override
    {
        fwCRLCache_Flush();
        memset(fwCRLCache__generation_state(), 0, sizeof(fwCRLCache__generation));
        fwCRLCache_SetTimeout(kCRLCacheDefaultTimeout);
        int grace = fwCRLCache_GetDefaultGracePeriod();
        fwCRLCache_SetGracePeriod(grace, grace);
        int uses = 0, window = 0;
        fwCRLCache_GetDefaultCRLUse(&uses, &window);
        fwCRLCache_SetCRLCacheUse(uses, window);
        Cache__SetTimeSource(nullptr);
        fwValidate_SetTimeSource(nullptr);
        *fwCRLCache__stats() = fwCRLCache_stats{};
    }

    static inline long now = kNow;
    UtcZone utc;
    const fwGeneralName leaf_point = uri_name(kLeafPoint);
};
