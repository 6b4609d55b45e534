/*
 * Gives a destination failure's errno code its text from std::strerror, the system's description
 * of that value.
 */
#include "app/errors/LeaExceptionDestinationError.h"

#include <cstring>

namespace Tarnwick {

LeaExceptionDestinationError::LeaExceptionDestinationError(int32_t errorCode) : CodedLeaException(errorCode)
{}

const char *LeaExceptionDestinationError::TextOf(int32_t errorCode) const
{
    return std::strerror(errorCode);
}

} // namespace Tarnwick
