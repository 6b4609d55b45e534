#ifndef TARNWICK_LEA_EXCEPTION_DESTINATION_ERROR_H
#define TARNWICK_LEA_EXCEPTION_DESTINATION_ERROR_H

#include "app/LeaException.h"

#include <cstdint>
#include <string>

namespace Tarnwick {

// The syslog destination failed: its host did not resolve, or a record could
// not be delivered. The code is a system errno value.
class LeaExceptionDestinationError : public LeaException {
public:
    explicit LeaExceptionDestinationError(int32_t errorCode);
    virtual ~LeaExceptionDestinationError() = default;

    int32_t GetErrorCode() const;
    // The system's text for the code, or an empty string when it has none.
    std::string GetErrorCodeText() const;

private:
    int32_t errorCode_;
};

} // namespace Tarnwick

#endif
