// CRL objects held by the tests.
#pragma once

#include <memory>

#include "cert/crl/fwCRL.h"
#include "support/hex_bytes.h"

struct CrlFree {
    void operator()(fwCRL *crl) const { fwCRL_Free(crl); }
};
using CrlPtr = std::unique_ptr<fwCRL, CrlFree>;

inline CrlPtr crl_of(const Bytes &der)
{
    return CrlPtr(new fwCRL(der.data(), static_cast<unsigned>(der.size())));
}
