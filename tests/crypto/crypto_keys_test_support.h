// Keys made by the openssl tool (once per build, see CMakeLists.txt) and
// their DER forms as the tool writes them, read once per test process.
#pragma once

#include <map>
#include <string>

#include "crypto/crypto_test_support.h"
#include "support/tool_files.h"

struct ToolKey {
    std::string pem;  // the key file
    Bytes pkcs1;      // RSAPrivateKey
    Bytes pkcs8;      // PrivateKeyInfo
    Bytes rsa_public; // RSAPublicKey
    Bytes spki;       // SubjectPublicKeyInfo
    Bytes modulus;    // big-endian, as the tool prints it
};

inline std::string tool_key_file(const std::string &name)
{
    return std::string(CRYPTO_TEST_KEY_DIR) + "/" + name + ".pem";
}

// The RSA key of 1024, 2048 or 4096 bits.
inline const ToolKey &tool_key(int bits)
{
    static std::map<int, ToolKey> keys;
    auto found = keys.find(bits);
    if (found != keys.end())
        return found->second;
    ToolKey key;
    key.pem = tool_key_file("rsa" + std::to_string(bits));
    key.pkcs1 = tool_bytes("rsa -in " + key.pem + " -traditional -outform DER");
    key.pkcs8 = tool_bytes("pkcs8 -topk8 -nocrypt -in " + key.pem + " -outform DER");
    key.rsa_public = tool_bytes("rsa -in " + key.pem + " -RSAPublicKey_out -outform DER");
    key.spki = tool_bytes("pkey -in " + key.pem + " -pubout -outform DER");
    std::string modulus = command_output("openssl rsa -in " + key.pem + " -noout -modulus 2>/dev/null");
    // "Modulus=ABCD...\n"
    std::string digits = modulus.substr(modulus.find('=') + 1);
    digits.erase(digits.find_last_not_of("\n") + 1);
    key.modulus = unhex(digits);
    return keys.emplace(bits, key).first->second;
}
