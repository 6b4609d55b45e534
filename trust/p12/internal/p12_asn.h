// The outer structures of a PKCS#12 file, declared here because the TLS
// library hides the authSafe octets that the MAC covers, and the debug
// lines of the PKCS#12 sources.
#pragma once

#include <openssl/asn1t.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "base/debug/debug_gate.h"

#define P12_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
#define P12_ERROR(...) TD_ERROR_LINE(0, __VA_ARGS__)
// The bag-level lines of a read.
#define P12_TOPIC(...) TD_TOPIC_LINE("HVPKCS12", TD_FREQ_ALL, 0, __VA_ARGS__)

// MacData ::= SEQUENCE { mac DigestInfo, macSalt OCTET STRING,
//                        iterations INTEGER DEFAULT 1 }
typedef struct p12__macdata_st {
    X509_SIG *mac;
    ASN1_OCTET_STRING *salt;
    ASN1_INTEGER *iterations;
} P12_MACDATA;

// PFX ::= SEQUENCE { version INTEGER, authSafe ContentInfo,
//                    macData MacData OPTIONAL }
typedef struct p12__pfx_st {
    ASN1_INTEGER *version;
    PKCS7 *authsafe;
    P12_MACDATA *macdata;
} P12_PFX;

DECLARE_ASN1_FUNCTIONS(P12_MACDATA)
DECLARE_ASN1_FUNCTIONS(P12_PFX)

// A DER value of the item that takes exactly len bytes, or null.
void *p12__d2i_whole(const ASN1_ITEM *item, const unsigned char *der, long len);
