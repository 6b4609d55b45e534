#ifndef TARNWICK_LEA_EXCEPTION_NEXAL_ERROR_H
#define TARNWICK_LEA_EXCEPTION_NEXAL_ERROR_H

#include "app/LeaException.h"

#include <cstdint>
#include <string>

namespace Tarnwick {

// The library refused the environment, an entity or a LEA session. The code
// is a value of the library's nexal_errno.
class LeaExceptionNEXALError : public LeaException {
public:
    // A refusal that left nexal_errno at 0 ("NO Error") is kept as the
    // library's "Unknown Error" code, so that a failure never reads as success.
    explicit LeaExceptionNEXALError(int32_t errorCode);
    virtual ~LeaExceptionNEXALError() = default;

    int32_t GetErrorCode() const;
    // The library's text for the code, or an empty string when it has none.
    std::string GetErrorCodeText() const;

private:
    int32_t errorCode_;
};

} // namespace Tarnwick

#endif
