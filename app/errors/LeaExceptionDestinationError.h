#pragma once

#include "app/errors/LeaException.h"

#include <cstdint>

namespace Tarnwick {

// The syslog destination failed: its host did not resolve, or a record could
// not be delivered. The code is a system errno value; its text is the
// system's.
class LeaExceptionDestinationError : public CodedLeaException {
public:
    explicit LeaExceptionDestinationError(int32_t errorCode);
    virtual ~LeaExceptionDestinationError() = default;

private:
    const char *TextOf(int32_t errorCode) const override;
};

} // namespace Tarnwick
