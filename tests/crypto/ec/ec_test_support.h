// EC keys of the openssl tool for the EC tests, and a fixture that puts
// the semi-ephemeral key cache and its clock back.
#pragma once

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <string>

#include "crypto/ec/ec_cache.h"
#include "crypto/ec/internal/ec_cache_test_seam.h"
#include "crypto/rsa/rsa_test_support.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

class EcTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ec__set_clock(nullptr);
        ec__reset_semi_ephemeral();
    }

    // The injected clock reads now.
    static time_t clock() { return now; }
    void set_now(time_t t)
    {
        now = t;
        ec__set_clock(clock);
    }
    static inline time_t now = 0;

    TempDir dir;
};

// A key made by "openssl genpkey" on the curve, with its private number
// (big-endian hex), public point octets and file names.
struct ToolEcKey {
    std::string pem;
    std::string pub_pem;
    std::string priv_hex;
    Bytes point; // 0x04 || X || Y
};

inline ToolEcKey tool_ec_key(const TempDir &dir, const std::string &curve, const std::string &name)
{
    ToolEcKey key;
    key.pem = dir.file(name + ".pem");
    key.pub_pem = dir.file(name + ".pub.pem");
    command_output("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + curve + " -out " + key.pem +
                   " 2>/dev/null");
    command_output("openssl pkey -in " + key.pem + " -pubout -out " + key.pub_pem + " 2>/dev/null");
    PkeyPtr pkey = read_key(key.pem);
    if (!pkey)
        return key;
    BIGNUM *priv = nullptr;
    EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &priv);
    char *text = BN_bn2hex(priv);
    key.priv_hex = text;
    OPENSSL_free(text);
    BN_clear_free(priv);
    size_t len = 0;
    EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &len);
    key.point.resize(len);
    EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, key.point.data(), len, &len);
    return key;
}
