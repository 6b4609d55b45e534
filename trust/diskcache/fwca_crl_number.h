// The number of a revocation list of the internal CA, read from the name of
// its distribution point: a common name, or the last path element of a URI
// before its extension, of "ICA_CRL" and one to five characters. Exactly
// "0" is the general list, number 0; otherwise the leading decimal digits
// must give a number above 0. 0 with the number in *number, or -1.
#pragma once

int fwca_DN_to_crl_number(const char *dn, int *number);
int fwca_URI_to_crl_number(const char *uri, int *number);
