// Owners of the OpenSSL objects a PKCS#12 file is read into and written
// from, shared by the reader and the writer.
#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

#include "trust/p12/internal/p12_asn.h"

struct P12PfxFree {
    void operator()(P12_PFX *pfx) const { P12_PFX_free(pfx); }
};
struct P12SafesFree {
    void operator()(STACK_OF(PKCS7) * safes) const { sk_PKCS7_pop_free(safes, PKCS7_free); }
};
struct P12BagsFree {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * bags) const
    {
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
};
struct P12BagFree {
    void operator()(PKCS12_SAFEBAG *bag) const { PKCS12_SAFEBAG_free(bag); }
};
struct P12KeyInfoFree {
    void operator()(PKCS8_PRIV_KEY_INFO *info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
struct P12X509Free {
    void operator()(X509 *cert) const { X509_free(cert); }
};

using P12Pfx = std::unique_ptr<P12_PFX, P12PfxFree>;
using P12Safes = std::unique_ptr<STACK_OF(PKCS7), P12SafesFree>;
using P12Bags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), P12BagsFree>;
using P12Bag = std::unique_ptr<PKCS12_SAFEBAG, P12BagFree>;
using P12KeyInfo = std::unique_ptr<PKCS8_PRIV_KEY_INFO, P12KeyInfoFree>;
using P12X509 = std::unique_ptr<X509, P12X509Free>;
