// The library's own object identifiers.
#include <string>

#include "cert/asn1/fwasn_oids.h"

namespace {

// The library's private enterprise arc. 32473 is the enterprise number kept
// for documentation (RFC 5612); only the sub-arcs below it are fixed.
const std::string kPrivateArc = "1.3.6.1.4.1.32473";

// Builds an OID from its dotted text through SetDotted, so that each accessor below can hold its
// OID as a single static constructed from a string.
struct DottedOid : fwAsnOid {
    explicit DottedOid(const std::string &dotted) { SetDotted(dotted.c_str()); }
};

} // namespace

// Each generated accessor returns a reference to a function-local static, built on the first call
// and kept until the process ends; C++ makes that first construction happen once even when threads
// race to it.
#define FWASN_OID(name, dotted)                                                                              \
    const fwAsnOid &name()                                                                                   \
    {                                                                                                        \
        static const DottedOid oid(dotted);                                                                  \
        return oid;                                                                                          \
    }

// The dotted argument may be any std::string expression, so the private ones are built by
// appending to kPrivateArc; for example, id_pki_extension_device_id gives
// "1.3.6.1.4.1.32473.3.1.1".
FWASN_OID(id_ce_issuingDistributionPoint_obsolete, "2.5.29.26")
FWASN_OID(id_ms_user_principal_name, "1.3.6.1.4.1.311.20.2.3")
FWASN_OID(id_ms_smart_card_logon, "1.3.6.1.4.1.311.20.2.2")
FWASN_OID(id_pki_extension, kPrivateArc + ".3")
FWASN_OID(id_pki_extension_device, kPrivateArc + ".3.1")
FWASN_OID(id_pki_extension_device_id, kPrivateArc + ".3.1.1")
FWASN_OID(id_pki_extension_device_type, kPrivateArc + ".3.1.2")
FWASN_OID(id_pki_extension_device_name, kPrivateArc + ".3.1.3")
