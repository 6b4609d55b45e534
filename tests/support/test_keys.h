// The build's one set of test keys (made by tests/support at build time and
// handed to each test binary that asks for it), by file name: "rsa1024",
// "rsa2048", "ec" (P-256), "p384" ...
#pragma once

#include <string>

inline std::string test_key(const std::string &name)
{
    return std::string(NEXAL_TEST_KEY_DIR) + "/" + name + ".pem";
}
