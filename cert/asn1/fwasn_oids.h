// Object identifiers the library adds to the standard ones of PKIX (which
// come from the TLS library's object table): the obsolete arc of the issuing
// distribution point, the user principal name, smart card logon, and the
// arc of the library's own certificate extensions under its private
// enterprise arc. Each is made once and lives until the process ends.
#pragma once

#include "cert/asn1/fwasn_basic.h"

// 2.5.29.26: recognised and skipped in revocation lists.
const fwAsnOid &id_ce_issuingDistributionPoint_obsolete();
// 1.3.6.1.4.1.311.20.2.3: the UPN other name and the DN keyword
// "principalName".
const fwAsnOid &id_ms_user_principal_name();
// 1.3.6.1.4.1.311.20.2.2: an extended key usage purpose.
const fwAsnOid &id_ms_smart_card_logon();
// The private arc followed by 3, and the device arcs below it.
const fwAsnOid &id_pki_extension();
const fwAsnOid &id_pki_extension_device();
const fwAsnOid &id_pki_extension_device_id();
const fwAsnOid &id_pki_extension_device_type();
const fwAsnOid &id_pki_extension_device_name();
