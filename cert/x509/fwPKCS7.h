// The PKCS#7 bundle that carries only certificates and CRLs: a signed-data
// used as a container (nothing in it is signed or verified), or a
// certificate sequence.
#pragma once

#include "cert/crl/fwCRLs.h"
#include "cert/x509/fwCerts.h"

// Appends the certificates and CRLs of the bundle to the lists given (a
// null list is not filled), each whether or not it is OK; 0, or -1 when the
// buffer is no bundle.
int fwPKCS72CertCRL(const char *buffer, unsigned length, fwCerts *certs, fwCRLs *crls);
// Writes the lists as one signed-data without content into buffer (at
// most size bytes; a null buffer only measures), its length in length; 0
// or -1.
int fwCertCRL2PKCS7(fwCerts *certs, fwCRLs *crls, const char *buffer, unsigned size, int &length);
