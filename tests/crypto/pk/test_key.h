// A key kind for the tests of the key model: it overrides only what every
// kind must, says when it is destroyed, counts its Encrypt and Verify calls
// and exports a public DER the test chooses (or none).
#pragma once

#include <string>

#include "crypto/pk/fwPubKey.h"

class TestKey_imp : public fwPubKey_imp_vc {
public:
    TestKey_imp(int *destroyed, std::string der) : destroyed_(destroyed), der_(std::move(der)) {}
    ~TestKey_imp() override { ++*destroyed_; }

    int algorithm() override { return 7; }
    int OK() override { return 1; }
    int Flags() override { return FW_PK_FLAG_SIGN; }
    const char *ClassName() override { return "TestKey_imp"; }
    int Export(fwPK_Format format, void *dest, int size) override
    {
        if (format != FW_PK_FORMAT_PUBLIC_DER || der_.empty())
            return fwPubKey_imp_vc::Export(format, dest, size);
        if (dest)
            der_.copy(static_cast<char *>(dest), static_cast<size_t>(size));
        return static_cast<int>(der_.size());
    }
    int Encrypt(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen) override
    {
        ++sync_calls;
        return fwPubKey_imp_vc::Encrypt(mode, in, inLen, out, outLen);
    }
    int Verify(fwPKop_type, fw_md_type, const unsigned char *, int, const unsigned char *, int) override
    {
        ++sync_calls;
        return 0;
    }

    int sync_calls = 0;

private:
    int *destroyed_;
    std::string der_;
};

// A handle over a new test key.
inline fwPubKey *new_test_key(int *destroyed, std::string der = "")
{
    return new fwPubKey(new TestKey_imp(destroyed, std::move(der)));
}
