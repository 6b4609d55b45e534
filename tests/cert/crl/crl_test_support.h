// CRL objects held by the tests.
#pragma once

#include <memory>

#include "cert/crl/fwCRL.h"
#include "support/hex_bytes.h"

using CrlPtr = fwPKobjPtr<fwCRL>;

inline CrlPtr crl_of(const Bytes &der)
{
    return CrlPtr(new fwCRL(der.data(), static_cast<unsigned>(der.size())));
}
