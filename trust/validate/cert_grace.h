// The library-wide grace of certificates: how many seconds before its
// notBefore a certificate is taken when the settings leave it to the
// library.
#pragma once

// The built-in grace, 7200 seconds, whatever the current one is.
int fwCertValidate_GetDefaultGracePeriod();
// Replaces the current library grace.
void fwCertValidate_SetGracePeriod(int seconds);
