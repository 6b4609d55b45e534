// Fetching the missing issuers of a chain for a later trust decision. Each
// fetch keeps a reference on the key holder's handle until its answer
// comes or its time-out passes, whichever is first; an answer after the
// time-out only releases the certificate.
#pragma once

// Milliseconds a fetch may take before it is given up (30000 at start;
// below 1 restores that).
void IntermediateCA_set_fetch_timeout(int ms);
// At most this many fetches are started for one chain.
enum : int { INTERMEDIATE_CA_MAX_FETCHES = 4 };
// The number of fetches still waiting for an answer.
int IntermediateCA_pending_fetches();
