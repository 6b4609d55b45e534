// Software RSA keys for the tests: the openssl tool's keys imported as key
// objects, and files of bytes for the tool to read.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "crypto/crypto_keys_test_support.h"
#include "crypto/rsa/hvSRSA.h"
#include "support/key_holder.h"
#include "support/tool_files.h"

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
