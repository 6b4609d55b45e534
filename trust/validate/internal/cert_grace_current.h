// The current library grace of certificates, for the checks that apply it.
#pragma once

int fwCertValidate__GracePeriod();
