// Software RSA keys for the tests: the openssl tool's keys imported as key
// objects, and files of bytes for the tool to read.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "crypto/crypto_keys_test_support.h"
#include "crypto/rsa/hvSRSA.h"
#include "support/temp_dir.h"

// A key object that releases itself.
struct KeyRelease {
    void operator()(fwPubKey *key) const { fwFreePubKey(key); }
};
using KeyPtr = std::unique_ptr<fwPubKey, KeyRelease>;

// The tool's key of that size as a key object, private or public only.
inline KeyPtr tool_key_object(int bits, bool priv = true)
{
    const ToolKey &key = tool_key(bits);
    const Bytes &der = priv ? key.pkcs1 : key.rsa_public;
    return KeyPtr(new hvSRSA(priv ? FW_PK_FORMAT_PRIVATE_DER : FW_PK_FORMAT_PUBLIC_DER, der.data(),
                             static_cast<int>(der.size())));
}

// The key's DER of one form; empty when it gives none.
inline Bytes exported(fwPubKey *key, fwPK_Format format)
{
    int len = key->Export(format, nullptr, 0);
    if (len < 1)
        return {};
    Bytes der(static_cast<size_t>(len));
    len = key->Export(format, der.data(), len);
    der.resize(len > 0 ? static_cast<size_t>(len) : 0);
    return der;
}

inline std::string write_bytes(const TempDir &dir, const std::string &name, const Bytes &bytes)
{
    return dir.write(name, std::string(bytes.begin(), bytes.end()));
}

inline Bytes read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
