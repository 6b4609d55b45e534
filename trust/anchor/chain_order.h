// Ordering a set of certificates into a chain: the end-entity certificate
// at index 0, each certificate's issuer at the next index.
#pragma once

#include <cstdint>

#include "cert/x509/fwCerts.h"

// Orders in into out (which is emptied first); 0, or -1 for an empty or
// null input, a null output, or certificates that all name another one as
// issuer (a cycle). Certificates off the path from the end entity are left
// out.
int fwCerts_Sort(const fwCerts *in, fwCerts *out);
// The same from the end entity at index first of in.
int fwCerts_SortWithFirst(const fwCerts *in, int first, fwCerts *out);
// The index in list of cert's issuer: by authority key identifier first
// (unless DONT_USE_AUTHKID is set), then by name; -1 when none.
int fwCerts_FindIssuer(const fwCerts &list, const fwCert &cert);
// The index of the first decoded certificate that the authority key
// identifier names; -1 when none or the identifier names nothing.
int fwCerts_FindCertWithSubjectKId(const fwCerts &list, const fwExtKeyID &akid);
// The index of the first certificate whose issuer name is cert's subject
// name; -1 when none or for null.
int fwCerts_FindSubordinate(const fwCerts &list, const fwCert *cert);

// Writes the chain from the top down to the debug log under the topic
// (default "VALIDATE") at the level; nothing for a null chain.
void fwCert_PrintChain(const char *title, const char *name, const char *topic, const fwCerts *chain,
                       uint32_t level);
