// What the general-name sources share.
#pragma once

#include <openssl/x509v3.h>

#include "base/debug/debug_gate.h"
#include "cert/asn1/fwasn_value.h"

#define GN_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// The TLS library's GeneralNames as a value with the operations of every
// ASN.1 type, for the whole-buffer encoder.
class fwgn__GeneralNames : public fwAsnValue<fwgn__GeneralNames, GENERAL_NAMES> {
public:
    static constexpr const char *kTypeName = "GeneralNames";
    static const ASN1_ITEM *Item() { return ASN1_ITEM_rptr(GENERAL_NAMES); }
    void PrintValue(fwAsnPrinter &out, int indent) const override;
};
