// The cert layer's openssl helpers for the trust layer's tests.
#pragma once

#include "cert/x509/x509_test_support.h"

// A self-signed certificate of the 1024-bit test key with the subject and
// the serial (an openssl -set_serial value).
inline CertPtr cert_with_serial(ToolCerts &tool, const std::string &serial)
{
    return cert_of(
        tool.self_signed(test_key("rsa1024"), "/CN=serial " + serial, {}, "-set_serial " + serial));
}
