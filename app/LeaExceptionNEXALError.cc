/*
 * Keeps the library's error code for a refused environment, entity or session, and looks up its
 * text through the current library binding each time it is asked.
 */
#include "app/LeaExceptionNEXALError.h"

#include "app/NexalLibrary.h"

namespace Tarnwick {

LeaExceptionNEXALError::LeaExceptionNEXALError(int32_t errorCode)
    : errorCode_(errorCode == NexalLibrary::NoError ? NexalLibrary::UnknownError : errorCode)
{
}

int32_t LeaExceptionNEXALError::GetErrorCode() const
{
    return errorCode_;
}

std::string LeaExceptionNEXALError::GetErrorCodeText() const
{
    const char *text = NexalLibrary::Current().ErrnoText(errorCode_);
    return text != nullptr ? text : "";
}

} // namespace Tarnwick
