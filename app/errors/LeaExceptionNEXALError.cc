/*
 * Turns a NoError code into UnknownError before the base stores it, and reads each code's text
 * from the current library.
 */
#include "app/errors/LeaExceptionNEXALError.h"

#include "app/library/NexalLibrary.h"

namespace Tarnwick {

LeaExceptionNEXALError::LeaExceptionNEXALError(int32_t errorCode)
    : CodedLeaException(errorCode == NexalLibrary::NoError ? NexalLibrary::UnknownError : errorCode)
{}

const char *LeaExceptionNEXALError::TextOf(int32_t errorCode) const
{
    return NexalLibrary::Current().ErrnoText(errorCode);
}

} // namespace Tarnwick
