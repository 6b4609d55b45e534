#pragma once

#include "app/errors/LeaException.h"

#include <cstdint>

namespace Tarnwick {

// The library refused the environment, an entity or a LEA session. The code
// is a value of the library's nexal_errno; its text is the library's.
class LeaExceptionNEXALError : public CodedLeaException {
public:
    // A refusal that left nexal_errno at 0 ("NO Error") is kept as the
    // library's "Unknown Error" code, so that a failure never reads as success.
    explicit LeaExceptionNEXALError(int32_t errorCode);
    virtual ~LeaExceptionNEXALError() = default;

private:
    const char *TextOf(int32_t errorCode) const override;
};

} // namespace Tarnwick
