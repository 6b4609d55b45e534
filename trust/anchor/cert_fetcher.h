// The one slot of the certificate fetcher: the function the key holder
// calls to download a missing issuer certificate from a URL.
#pragma once

#include "cert/gn/fwgn.h"
#include "cert/x509/fwCert.h"

// The completion a fetcher calls, now or later, with the certificate (its
// reference passes to the completion) or null, and the opaque value it was
// given; 0 or -1.
typedef int (*fwCert_fetch_cb)(fwCert *cert, void *opaque);
// Retrieves the certificate at url and calls cb with it and opaque.
typedef int (*fwCert_fetcher_func)(const fwGeneralName *url, fwCert_fetch_cb cb, void *opaque);

// Installs the fetcher, replacing one installed before; a null function
// changes nothing. The integer is kept and not read.
void fwCert_add_fetcher(fwCert_fetcher_func func, int arg);
// The installed fetcher, or null.
fwCert_fetcher_func fwCert_get_fetcher();
void fwCert_free_fetchers();
