// What the anchoring sources share: their debug lines and the small chain
// edits each of them makes.
#pragma once

#include "base/debug/debug_gate.h"
#include "cert/x509/fwCerts.h"

#define ANCHOR_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
// Lines of the certificate topic, at level 5.
#define ANCHOR_TOPIC(...) TD_TOPIC_LINE("CERT", 5, 0, __VA_ARGS__)

// Both names exist and are equal.
bool anchor__names_equal(const fwDN *a, const fwDN *b);
// Deletes the slots from first through the chain's current top; with fn,
// one debug line per certificate names the calling function.
void anchor__delete_from(fwCerts &chain, int first, const char *fn);
// Empties dst and adds src's certificates to it in slot order, past any
// hole: a chain with holes keeps all its certificates.
void anchor__copy_chain(const fwCerts &src, fwCerts &dst);
