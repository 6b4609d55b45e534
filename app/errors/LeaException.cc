/*
 * Stores the bad option with its argument, and the error code of the coded failures, whose text
 * each subclass supplies through TextOf.
 */
#include "app/errors/LeaException.h"

namespace Tarnwick {

LeaExceptionBadOption::LeaExceptionBadOption(const std::string &option, const std::string &argument)
    : option_(option), argument_(argument)
{}

std::string LeaExceptionBadOption::GetBadOption() const
{
    return option_;
}

CodedLeaException::CodedLeaException(int32_t errorCode) : errorCode_(errorCode) {}

int32_t CodedLeaException::GetErrorCode() const
{
    return errorCode_;
}

std::string CodedLeaException::GetErrorCodeText() const
{
    const char *text = TextOf(errorCode_);
    // A code with no text gives an empty string rather than a string built from null.
    return text != nullptr ? text : "";
}

} // namespace Tarnwick
