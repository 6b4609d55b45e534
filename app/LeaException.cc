/*
 * Builds the bad-option exception from its option and argument; only the option can be read back.
 */
#include "app/LeaException.h"

namespace Tarnwick {

LeaExceptionBadOption::LeaExceptionBadOption(const std::string &option, const std::string &argument)
    : option_(option), argument_(argument)
{
}

std::string LeaExceptionBadOption::GetBadOption() const
{
    return option_;
}

} // namespace Tarnwick
