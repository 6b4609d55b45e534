// The library-wide grace of certificates.
#include "trust/validate/cert_grace.h"
#include "trust/validate/internal/cert_grace_current.h"
#include "trust/validate/internal/validate_log.h"

namespace {

constexpr int kBuiltInGrace = 7200;

// Starts at the built-in 7200 seconds; only fwCertValidate_SetGracePeriod changes it, and the
// certificate check reads it for settings whose start grace is -1.
int current_grace = kBuiltInGrace;

} // namespace

int fwCertValidate_GetDefaultGracePeriod()
{
    return kBuiltInGrace;
}

void fwCertValidate_SetGracePeriod(int seconds)
{
    current_grace = seconds;
    VALIDATE_DEBUG("fwCertValidate_SetGracePeriod: %d", seconds);
}

int fwCertValidate__GracePeriod()
{
    return current_grace;
}
