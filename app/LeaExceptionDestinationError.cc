/*
 * Keeps the errno value of a failed syslog destination and turns it into the system's text for
 * that code when asked.
 */
#include "app/LeaExceptionDestinationError.h"

#include <cstring>

namespace Tarnwick {

LeaExceptionDestinationError::LeaExceptionDestinationError(int32_t errorCode) : errorCode_(errorCode)
{
}

int32_t LeaExceptionDestinationError::GetErrorCode() const
{
    return errorCode_;
}

std::string LeaExceptionDestinationError::GetErrorCodeText() const
{
    const char *text = std::strerror(errorCode_);
    return text != nullptr ? text : "";
}

} // namespace Tarnwick
