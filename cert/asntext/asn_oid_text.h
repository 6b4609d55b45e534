// OBJECT IDENTIFIER values as text.
#pragma once

#include "base/util/fwString.h"
#include "cert/asn1/fwasn_basic.h"

// The dotted decimal form; empty for an OID without a value.
fwString AsnOid2fwString(const fwAsnOid &oid);
