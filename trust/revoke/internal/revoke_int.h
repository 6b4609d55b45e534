// What the revocation check and the CRL collection share: their debug
// line and the chain shape both accept before any level is looked at.
#pragma once

#include "base/debug/debug_gate.h"
#include "cert/x509/fwCerts.h"

#define REVOKE_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// 0 for a chain whose levels fit the pending-level mask and whose slots
// from 0 to the top are all filled; else -1000 with *level set (the
// highest level whose issuer or subject is missing, or -1 for a chain
// missing or too long).
int revoke__check_chain(const fwCerts *chain, int *level);

// The earlier of two expiries, where -1 (or any value below 1) is none.
long revoke__earlier(long expiry, long other);
